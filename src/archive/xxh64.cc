/*
 * Hashes the input in one pass, keeping nothing between calls. Inputs of 32 bytes or more run
 * through four separate 64-bit lanes that are then folded into one value; shorter ones start from
 * a constant. The length is added, the 0 to 31 bytes left over are mixed in by eights, then at
 * most one four, then single bytes, and a last series of shifts and multiplications spreads the
 * bits. Loads assemble their values byte by byte, so host byte order does not change the result.
 */
#include "archive/xxh64.h"

#include <cstring>

namespace tarvolen {

namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

// `bits` must be 1 to 63: with 0 the right shift would be by 64, which is undefined.
uint64_t RotateLeft(uint64_t value, int bits) {
  return (value << bits) | (value >> (64 - bits));
}

// Little-endian loads, whatever the alignment.
uint64_t Load64(const unsigned char* p) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}
uint32_t Load32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t Round(uint64_t accumulator, uint64_t input) {
  accumulator += input * kPrime2;
  return RotateLeft(accumulator, 31) * kPrime1;
}

uint64_t Merge(uint64_t hash, uint64_t accumulator) {
  hash ^= Round(0, accumulator);
  return hash * kPrime1 + kPrime4;
}

}  // namespace

uint64_t Xxh64(const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  const unsigned char* const end = p + size;
  uint64_t hash;
  if (size >= 32) {
    uint64_t v1 = kPrime1 + kPrime2;
    uint64_t v2 = kPrime2;
    uint64_t v3 = 0;
    uint64_t v4 = 0 - kPrime1;
    // The last position where a whole stripe still fits. For 65 bytes it is offset 33: stripes
    // start at 0 and 32, and one byte is left for the tail.
    const unsigned char* const limit = end - 32;
    do {
      v1 = Round(v1, Load64(p));
      v2 = Round(v2, Load64(p + 8));
      v3 = Round(v3, Load64(p + 16));
      v4 = Round(v4, Load64(p + 24));
      p += 32;
    } while (p <= limit);
    hash = RotateLeft(v1, 1) + RotateLeft(v2, 7) + RotateLeft(v3, 12) +
           RotateLeft(v4, 18);
    hash = Merge(hash, v1);
    hash = Merge(hash, v2);
    hash = Merge(hash, v3);
    hash = Merge(hash, v4);
  } else {
    hash = kPrime5;
  }
  hash += static_cast<uint64_t>(size);
  while (end - p >= 8) {
    hash ^= Round(0, Load64(p));
    hash = RotateLeft(hash, 27) * kPrime1 + kPrime4;
    p += 8;
  }
  if (end - p >= 4) {
    hash ^= static_cast<uint64_t>(Load32(p)) * kPrime1;
    hash = RotateLeft(hash, 23) * kPrime2 + kPrime3;
    p += 4;
  }
  while (p < end) {
    hash ^= *p * kPrime5;
    hash = RotateLeft(hash, 11) * kPrime1;
    ++p;
  }
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  hash *= kPrime3;
  hash ^= hash >> 32;
  return hash;
}

}  // namespace tarvolen
