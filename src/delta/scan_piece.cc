#include "delta/scan_piece.h"

#include <algorithm>
#include <cstring>

#include "util/in_parallel.h"

namespace tarvolen {

namespace {
// Whether the old block at `place` holds the new archive's block there, by
// the records alone: the same sums over the same number of bytes.
bool KeptAtPlace(const BlockIndex& index, const BlockIndex& kept,
                 int64_t place) {
  const size_t k = static_cast<size_t>(place);
  return place >= 0 && k < index.blocks.size() && k < kept.blocks.size() &&
         index.block_size(k) == kept.block_size(k) &&
         index.blocks[k] == kept.blocks[k];
}
}  // namespace

ScanPiece::ScanPiece(size_t capacity)
    : stored(capacity),
      plain(capacity),
      own_place(capacity / kPayloadBlockSize) {}

void ScanPiece::Decrypt(const PayloadCipher& cipher, const BlockIndex& index,
                        const BlockIndex* kept) {
  const int64_t total = static_cast<int64_t>(index.blocks.size());
  kept_used = kept != nullptr;
  if (kept != nullptr) {
    const size_t count = blocks();
    for (size_t k = 0; k < count; ++k) {
      own_place[k] = KeptAtPlace(index, *kept, block(k));
    }
    InParallel(count, [&](size_t k) {
      if (!HasPlain(k)) return;
      const size_t at = k * kPayloadBlockSize;
      const size_t length = std::min<size_t>(kPayloadBlockSize, size - at);
      std::memcpy(plain.data() + at, stored.data() + at, length);
      cipher.DecryptBlock(plain.data() + at, length);
    });
    return;
  }
  std::memcpy(plain.data(), stored.data(), size);
  InParallel(blocks(), [&](size_t k) {
    const size_t at = k * kPayloadBlockSize;
    unsigned char* bytes = plain.data() + at;
    const size_t length = std::min<size_t>(kPayloadBlockSize, size - at);
    cipher.DecryptBlock(bytes, length);
    const int64_t place = block(k);
    if (place >= total) {
      own_place[k] = false;
      return;
    }
    const size_t k_size = index.block_size(static_cast<size_t>(place));
    own_place[k] =
        k_size <= length &&
        IsIndexedBlock(index, static_cast<size_t>(place), bytes, k_size);
  });
}

PieceRotation::PieceRotation(size_t capacity)
    : pieces_{ScanPiece(capacity), ScanPiece(capacity), ScanPiece(capacity)} {}

}  // namespace tarvolen
