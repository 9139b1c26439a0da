/*
 * Reads short decimal numbers strictly, checking length and leading zero first so that the digit
 * loop cannot overflow int64_t.
 */
#include "util/decimal.h"

#include "util/text.h"

namespace tarvolen {

bool ParseDecimal(std::string_view text, int64_t* value) {
  if (text.empty() || text.size() > kMaxDecimalDigits ||
      (text[0] == '0' && text.size() > 1)) {
    return false;
  }
  int64_t result = 0;
  for (char c : text) {
    if (!IsAsciiDigit(c)) return false;
    result = result * 10 + (c - '0');
  }
  *value = result;
  return true;
}

}  // namespace tarvolen
