// The hexadecimal size fields against a second, independent reading of
// their rule: optional "0x", then exactly 8 characters before the first NUL,
// "A".."F" worth 10..15 and any other byte its signed code minus "0",
// summed modulo 2^32; anything else is 0.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "archive/hex_size.h"

namespace {

uint32_t Expected(const char* field) {
  const char* digits = field;
  if (digits[0] == '0' && digits[1] == 'x') digits += 2;
  if (std::strlen(digits) != 8) return 0;
  uint32_t value = 0;
  for (int i = 0; i < 8; ++i) {
    int8_t c = static_cast<int8_t>(digits[i]);
    int digit = c >= 'A' && c <= 'F' ? c - 'A' + 10 : c - '0';
    value = value * 16u + static_cast<uint32_t>(digit);
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A field as the reader holds it: up to 8 bytes read, then a terminator;
  // longer inputs exercise longer texts too.
  char field[64] = {};
  size_t count = size < sizeof(field) - 1 ? size : sizeof(field) - 1;
  std::memcpy(field, data, count);
  if (tarvolen::DecodeHexSize(field) != Expected(field)) std::abort();
  return 0;
}
