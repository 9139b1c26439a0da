/*
 * Makes payloads from seeded noise, joins and slices, and cuts a payload into blocks to build its
 * index.
 */
#include "tests/support/block_data.h"

#include <algorithm>
#include <cstddef>
#include <random>

namespace tarvolen::testing {

Bytes RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  // Keeps the low 8 bits of each raw draw; a standard distribution's results could differ between
  // libraries.
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
  return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Slice(const Bytes& bytes, size_t from, size_t size) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(from + size));
}

BlockIndex IndexOf(const Bytes& payload) {
  BlockIndex index;
  index.archive_size = 24 + static_cast<int64_t>(payload.size());
  index.checksum_header = "000000000000000000000000";
  for (size_t at = 0; at < payload.size(); at += 1024) {
    // The last block may be short: 2500 bytes give 1024, 1024 and 452; an empty payload gives no
    // blocks.
    size_t size = std::min<size_t>(1024, payload.size() - at);
    index.blocks.push_back(ComputeBlockSums(payload.data() + at, size));
  }
  return index;
}

}  // namespace tarvolen::testing
