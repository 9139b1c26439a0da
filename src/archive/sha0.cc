/*
 * Computes SHA-0 digests of data given in pieces of any size. Update passes whole 64-byte blocks
 * to Compress and keeps the remainder in buffer_, and Final pads that remainder, adds the length
 * and writes out the state. Since the padding is compressed into state_, Sha0Digest takes a new
 * object for each message.
 */
#include "archive/sha0.h"

#include <cstring>

namespace tarvolen {

namespace {

// bits must be 1 to 31; at 0 the right shift would be by 32, which is undefined.
inline uint32_t Rotl(uint32_t word, int bits) {
  return (word << bits) | (word >> (32 - bits));
}

inline uint32_t LoadBigEndian(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
         (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
}

}  // namespace

Sha0::Sha0()
    : state_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u} {}

void Sha0::Compress(const uint8_t block[64]) {
  uint32_t w[80];
  for (int t = 0; t < 16; ++t) w[t] = LoadBigEndian(block + 4 * t);
  // The one difference from SHA-1: no rotation here.
  for (int t = 16; t < 80; ++t) {
    w[t] = w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16];
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3],
           e = state_[4];
  auto round = [&](uint32_t f, uint32_t k, uint32_t w_t) {
    uint32_t temp = Rotl(a, 5) + f + e + k + w_t;
    // The order matters: each variable takes its neighbour's value before that one is overwritten.
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = temp;
  };
  int t = 0;
  for (; t < 20; ++t) round((b & c) | (~b & d), 0x5A827999u, w[t]);
  for (; t < 40; ++t) round(b ^ c ^ d, 0x6ED9EBA1u, w[t]);
  for (; t < 60; ++t) round((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, w[t]);
  for (; t < 80; ++t) round(b ^ c ^ d, 0xCA62C1D6u, w[t]);
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
}

void Sha0::Update(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  length_ += size;
  if (buffered_ > 0) {
    size_t take = sizeof(buffer_) - buffered_;
    if (take > size) take = size;
    std::memcpy(buffer_ + buffered_, bytes, take);
    buffered_ += take;
    bytes += take;
    size -= take;
    // Without this return, the tail copy below would set buffered_ to 0 and lose the partial
    // block.
    if (buffered_ < sizeof(buffer_)) return;
    Compress(buffer_);
    buffered_ = 0;
  }
  for (; size >= sizeof(buffer_); bytes += 64, size -= 64) Compress(bytes);
  std::memcpy(buffer_, bytes, size);
  // Stays below 64 between calls, so Final has room for its 0x80 byte. With 10 bytes buffered, 100
  // more complete one block with 54 and leave 46.
  buffered_ = size;
}

void Sha0::Final(uint8_t digest[kSha0DigestSize]) {
  uint64_t bits = length_ * 8;
  buffer_[buffered_++] = 0x80;
  // The length needs the last 8 bytes. A remainder of 55 becomes 56 with the marker and still
  // fits; 56 becomes 57 and takes an extra block.
  if (buffered_ > 56) {
    std::memset(buffer_ + buffered_, 0, sizeof(buffer_) - buffered_);
    Compress(buffer_);
    buffered_ = 0;
  }
  std::memset(buffer_ + buffered_, 0, 56 - buffered_);
  for (int i = 0; i < 8; ++i) {
    buffer_[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  }
  Compress(buffer_);
  buffered_ = 0;
  for (int i = 0; i < 5; ++i) {
    digest[4 * i] = static_cast<uint8_t>(state_[i] >> 24);
    digest[4 * i + 1] = static_cast<uint8_t>(state_[i] >> 16);
    digest[4 * i + 2] = static_cast<uint8_t>(state_[i] >> 8);
    digest[4 * i + 3] = static_cast<uint8_t>(state_[i]);
  }
}

void Sha0Digest(const void* data, size_t size,
                uint8_t digest[kSha0DigestSize]) {
  Sha0 sha;
  sha.Update(data, size);
  sha.Final(digest);
}

}  // namespace tarvolen
