/*
 * Turns the text of a size field into a 32-bit number, with its length the only ground for
 * rejecting it.
 */
#include "archive/hex_size.h"

#include <cstring>

namespace tarvolen {

uint32_t DecodeHexSize(const char* field) {
  if (field[0] == '0' && field[1] == 'x') field += 2;
  if (std::strlen(field) != 8) return 0;
  uint32_t value = 0;
  for (int i = 0; i < 8; ++i) {
    char c = field[i];
    int digit = (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : static_cast<signed char>(c) - '0';
    // A digit of -1 wraps to 0xFFFFFFFF, and adding that subtracts one.
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

}  // namespace tarvolen
