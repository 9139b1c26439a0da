#ifndef TARVOLEN_TOOLS_PUBLISH_DISTINCT_LIST_H_
#define TARVOLEN_TOOLS_PUBLISH_DISTINCT_LIST_H_

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace tarvolen::publish {

// Appends `item` to `list` unless `list` holds it already, so that the list
// keeps each item once in the order first given; returns whether it was
// appended. Takes time in the length of `list`: for the short lists of
// platforms and keywords the publisher keeps.
inline bool AppendIfAbsent(std::string item, std::vector<std::string>* list) {
  if (std::find(list->begin(), list->end(), item) != list->end()) return false;
  list->push_back(std::move(item));
  return true;
}

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_DISTINCT_LIST_H_
