#ifndef TARVOLEN_DELTA_ROLLING_CHECKSUM_H_
#define TARVOLEN_DELTA_ROLLING_CHECKSUM_H_

#include <cstddef>
#include <cstdint>

namespace tarvolen {

// The weak checksum of a window of n bytes x[0] .. x[n-1], as rsync defines
// it: a = sum of x[i], b = sum of (n - i) * x[i], both modulo 2^16, and the
// value a + 2^16 * b. The window slides one byte in O(1). Any thread; a
// plain value.
class RollingChecksum {
 public:
  // The checksum of `size` bytes at `data`; the window length becomes `size`.
  void Reset(const unsigned char* data, size_t size);

  // Slides the window one byte: `out` (its first byte) leaves, `in` enters
  // at its end. The window length stays.
  void Roll(unsigned char out, unsigned char in) {
    a_ = static_cast<uint16_t>(a_ - out + in);
    b_ = static_cast<uint16_t>(b_ - window_ * out + a_);
  }

  uint32_t value() const { return a_ | (static_cast<uint32_t>(b_) << 16); }

 private:
  uint16_t a_ = 0;
  uint16_t b_ = 0;
  uint32_t window_ = 0;
};

// The checksum of `size` bytes computed directly (a window of `size`).
uint32_t WeakChecksum(const unsigned char* data, size_t size);

}  // namespace tarvolen

#endif  // TARVOLEN_DELTA_ROLLING_CHECKSUM_H_
