#include "delta/scan_piece.h"

#include <algorithm>
#include <cstring>

#include "util/in_parallel.h"

namespace tarvolen {

ScanPiece::ScanPiece(size_t capacity)
    : stored(capacity),
      plain(capacity),
      own_place(capacity / kPayloadBlockSize) {}

void ScanPiece::Decrypt(const PayloadCipher& cipher, const BlockIndex& index) {
  std::memcpy(plain.data(), stored.data(), size);
  const int64_t total = static_cast<int64_t>(index.blocks.size());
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
