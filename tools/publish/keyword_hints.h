#ifndef TARVOLEN_TOOLS_PUBLISH_KEYWORD_HINTS_H_
#define TARVOLEN_TOOLS_PUBLISH_KEYWORD_HINTS_H_

#include <string>
#include <vector>

namespace tarvolen::publish {

// The Levenshtein distance of `a` and `b`: insertions, deletions and
// substitutions of single bytes.
size_t EditDistance(const std::string& a, const std::string& b);

// The keyword of `known` (lower case) at the smallest edit distance from
// `keyword` lower-cased, the first of equals; empty when `known` is. Only
// the known keywords at least half as long as `keyword` are weighed (no
// slip of the pen doubles a word), so that the time stays in proportion to
// the known ones; empty when there are none.
std::string ClosestKeyword(const std::string& keyword,
                           const std::vector<std::string>& known);

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_KEYWORD_HINTS_H_
