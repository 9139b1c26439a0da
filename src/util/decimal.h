#ifndef TARVOLEN_UTIL_DECIMAL_H_
#define TARVOLEN_UTIL_DECIMAL_H_

#include <cstdint>
#include <string_view>

namespace tarvolen {

// The most digits ParseDecimal takes: every such number fits an int64_t.
inline constexpr size_t kMaxDecimalDigits = 18;

// Reads `text`, which must be 1 to kMaxDecimalDigits decimal digits and
// nothing else (no sign, no blanks), without a leading zero unless it is
// "0", into `value`. Returns false for any other text and leaves `value`
// as it was.
bool ParseDecimal(std::string_view text, int64_t* value);

}  // namespace tarvolen

#endif  // TARVOLEN_UTIL_DECIMAL_H_
