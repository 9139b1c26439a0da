#ifndef TARVOLEN_UTIL_HEX_BYTES_H_
#define TARVOLEN_UTIL_HEX_BYTES_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvolen {

// `size` bytes as 2 * `size` lower-case hexadecimal digits.
std::string LowerHex(const unsigned char* bytes, size_t size);

// Reads `text`, which must be exactly 2 * `size` lower-case hexadecimal
// digits, into `bytes`. Returns false for any other text; `bytes` may then
// hold part of it.
bool ParseLowerHex(std::string_view text, unsigned char* bytes, size_t size);

}  // namespace tarvolen

#endif  // TARVOLEN_UTIL_HEX_BYTES_H_
