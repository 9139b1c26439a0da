#ifndef TARVOLEN_TESTS_SUPPORT_BLOCK_DATA_H_
#define TARVOLEN_TESTS_SUPPORT_BLOCK_DATA_H_

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "delta/block_index.h"

namespace tarvolen::testing {

// Payload bytes for the block tests of delta/.
using Bytes = std::vector<unsigned char>;

// `size` bytes that depend only on `seed`, alike on every platform.
Bytes RandomBytes(size_t size, unsigned seed);

// The parts one after another.
Bytes Join(std::initializer_list<Bytes> parts);

// `size` bytes of `bytes` from `from`; the range must lie inside it.
Bytes Slice(const Bytes& bytes, size_t from, size_t size);

// The index of an archive whose plaintext payload is `payload`, with a
// checksum header of zeros.
BlockIndex IndexOf(const Bytes& payload);

}  // namespace tarvolen::testing

#endif  // TARVOLEN_TESTS_SUPPORT_BLOCK_DATA_H_
