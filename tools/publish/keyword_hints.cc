/*
 * Finds the known keyword nearest to a mistyped one. ClosestKeyword lower-cases the input and
 * keeps the candidate with the least EditDistance.
 */
#include "publish/keyword_hints.h"

#include <algorithm>

#include "util/text.h"

namespace tarvolen::publish {

size_t EditDistance(const std::string& a, const std::string& b) {
  // After pass i, row[j] is the distance from the first i bytes of `a` to the first j of `b`;
  // "rnu" to "run" ends at 2.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Kept before it is overwritten, as it is the next column's diagonal.
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                         diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string ClosestKeyword(const std::string& keyword,
                           const std::vector<std::string>& known) {
  std::string lower = keyword;
  AsciiLowerInPlace(&lower);
  std::string closest;
  size_t best = std::string::npos;
  for (const std::string& candidate : known) {
    // Against a 4-byte candidate, 8 bytes are weighed and 9 are not.
    if (lower.size() > 2 * candidate.size()) continue;
    const size_t distance = EditDistance(lower, candidate);
    if (distance < best) {
      best = distance;
      closest = candidate;
    }
  }
  return closest;
}

}  // namespace tarvolen::publish
