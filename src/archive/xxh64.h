#ifndef TARVOLEN_ARCHIVE_XXH64_H_
#define TARVOLEN_ARCHIVE_XXH64_H_

#include <cstddef>
#include <cstdint>

namespace tarvolen {

// The 64-bit xxHash (XXH64) of `size` bytes at `data` with seed 0: a fast
// hash (several GB/s) that tells apart bytes changed by accident, never by
// design. The incremental install mode keeps it per entry to see which
// stored entries an archive changed.
uint64_t Xxh64(const void* data, size_t size);

}  // namespace tarvolen

#endif  // TARVOLEN_ARCHIVE_XXH64_H_
