/*
 * Converts between raw bytes and lower-case hexadecimal text, high digit first in both directions,
 * so that ParseLowerHex reads back what LowerHex writes.
 */
#include "util/hex_bytes.h"

namespace tarvolen {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

// Gives -1 for upper-case letters too, which makes ParseLowerHex refuse them.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string LowerHex(const unsigned char* bytes, size_t size) {
  std::string text;
  text.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) {
    // The byte 0xa7 gives 'a' from its upper four bits, then '7'.
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xf];
  }
  return text;
}

bool ParseLowerHex(std::string_view text, unsigned char* bytes, size_t size) {
  if (text.size() != 2 * size) return false;
  for (size_t i = 0; i < size; ++i) {
    int high = DigitValue(text[2 * i]);
    int low = DigitValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return true;
}

}  // namespace tarvolen
