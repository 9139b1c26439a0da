/*
 * Keeps the first `count` slots of a fixed array filled without gaps, and empties the slots that
 * fall out of use.
 */
#include "commands/update_list.h"

#include <utility>

#include "report/reporter.h"

namespace tarvolen {

void AddUpdate(Reporter& reporter, UpdateList& list, const std::string& name) {
  // Stopping here keeps the write below inside the array.
  if (list.count >= UpdateList::kCapacity) {
    FatalStop(reporter, "Fatal: Too many lines in config file");
  }
  list.names[list.count++] = name;
}

bool RemoveUpdate(UpdateList& list, const std::string& name) {
  for (int i = 0; i < list.count; ++i) {
    if (list.names[i] != name) continue;
    int last = list.count - 1;
    if (i != last) list.names[i] = std::move(list.names[last]);
    // Needed after the move too, since a moved-from string holds an unspecified value.
    list.names[last].clear();
    list.count = last;
    return true;
  }
  return false;
}

void ClearUpdates(UpdateList& list) {
  for (int i = list.count - 1; i >= 0; --i) list.names[i].clear();
  list.count = 0;
}

}  // namespace tarvolen
