#ifndef TARVOLEN_ARCHIVE_SHA0_H_
#define TARVOLEN_ARCHIVE_SHA0_H_

#include <cstddef>
#include <cstdint>

namespace tarvolen {

inline constexpr int kSha0DigestSize = 20;

// The original Secure Hash Algorithm of 1993 (SHA-0): SHA-1 without the
// one-bit rotation in the message schedule. Archive names depend on it, so a
// SHA-1 routine must never stand in for it.
class Sha0 {
 public:
  Sha0();

  void Update(const void* data, size_t size);

  // Pads, writes the 20-byte big-endian digest and leaves the object to be
  // discarded (further updates give no meaningful digest).
  void Final(uint8_t digest[kSha0DigestSize]);

 private:
  void Compress(const uint8_t block[64]);

  uint32_t state_[5];
  uint64_t length_ = 0;  // bytes hashed so far
  uint8_t buffer_[64];
  size_t buffered_ = 0;
};

// SHA-0 digest of `size` bytes at `data`.
void Sha0Digest(const void* data, size_t size, uint8_t digest[kSha0DigestSize]);

}  // namespace tarvolen

#endif  // TARVOLEN_ARCHIVE_SHA0_H_
