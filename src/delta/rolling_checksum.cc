/*
 * Computes both sums of a window from scratch, to start rolling or for a single value.
 */
#include "delta/rolling_checksum.h"

namespace tarvolen {

void RollingChecksum::Reset(const unsigned char* data, size_t size) {
  uint32_t a = 0;
  uint32_t b = 0;
  for (size_t i = 0; i < size; ++i) {
    a += data[i];
    b += static_cast<uint32_t>(size - i) * data[i];
  }
  // 2^16 divides 2^32, so wrapped 32-bit sums still have the right low halves.
  a_ = static_cast<uint16_t>(a);
  b_ = static_cast<uint16_t>(b);
  window_ = static_cast<uint32_t>(size);
}

uint32_t WeakChecksum(const unsigned char* data, size_t size) {
  RollingChecksum checksum;
  checksum.Reset(data, size);
  return checksum.value();
}

}  // namespace tarvolen
