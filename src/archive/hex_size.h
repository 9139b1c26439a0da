#ifndef TARVOLEN_ARCHIVE_HEX_SIZE_H_
#define TARVOLEN_ARCHIVE_HEX_SIZE_H_

#include <cstdint>

namespace tarvolen {

// Decodes the NUL-terminated text of an archive size field. A leading "0x"
// is skipped; the rest must be exactly 8 characters, else the value is 0.
// "A".."F" count 10..15, every other character its code minus the code of
// "0" (bytes above 127 negative); the sum of digit times 16^place is taken
// modulo 2^32. Only decimal digits and upper-case letters give sizes a
// writer meant.
uint32_t DecodeHexSize(const char* field);

}  // namespace tarvolen

#endif  // TARVOLEN_ARCHIVE_HEX_SIZE_H_
