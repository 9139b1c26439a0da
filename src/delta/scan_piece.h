#ifndef TARVOLEN_DELTA_SCAN_PIECE_H_
#define TARVOLEN_DELTA_SCAN_PIECE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/payload_cipher.h"
#include "delta/block_index.h"

namespace tarvolen {

// The old payload is read in pieces of this many bytes.
inline constexpr size_t kScanPiece = 4 << 20;

// One piece of an old archive's payload held in memory: its payload offset,
// its bytes as stored and decrypted, and for each of its blocks whether it
// is the new archive's block of that place. Its offset is a multiple of
// kPayloadBlockSize, so its blocks are the old archive's blocks; all but
// the last piece of a payload are full.
struct ScanPiece {
  // Room for `capacity` bytes, a multiple of kPayloadBlockSize.
  explicit ScanPiece(size_t capacity = kScanPiece);

  int64_t offset = 0;  // of its first byte in the payload
  size_t size = 0;     // the bytes it holds; 0 for none
  std::vector<char> stored;
  std::vector<unsigned char> plain;
  std::vector<unsigned char> own_place;  // per block, after Decrypt

  size_t capacity() const { return stored.size(); }
  // Its blocks, the last one short when `size` ends inside one.
  size_t blocks() const {
    return (size + kPayloadBlockSize - 1) / kPayloadBlockSize;
  }
  // The index block at the place of this piece's block `k`.
  int64_t block(size_t k) const {
    return offset / kPayloadBlockSize + static_cast<int64_t>(k);
  }
  // Whether the payload bytes [from, from + length) all lie in it.
  bool Holds(int64_t from, size_t length) const {
    return size > 0 && from >= offset &&
           from + static_cast<int64_t>(length) <=
               offset + static_cast<int64_t>(size);
  }

  // Decrypts the stored bytes into `plain` and sets `own_place` for each
  // block: true when `index` has a block at that place whose plaintext the
  // block's first index.block_size bytes are (so a full old block may hold
  // the new archive's short last block). On helper threads (InParallel),
  // all joined before it returns.
  //
  // With `kept`, the old archive's own index (trusted to describe these
  // bytes), a block is at its own place when its record there is the one
  // `index` has, and is neither decrypted nor hashed; only the blocks a
  // scan looks at are decrypted: those not at their own place, those next
  // to one, and the first and last of the piece. The others' `plain` bytes
  // are unspecified.
  void Decrypt(const PayloadCipher& cipher, const BlockIndex& index,
               const BlockIndex* kept = nullptr);

  // Whether the last Decrypt put block `k`'s plaintext in `plain`.
  bool HasPlain(size_t k) const {
    return !kept_used || k == 0 || k + 1 >= blocks() || !own_place[k - 1] ||
           !own_place[k] || !own_place[k + 1];
  }

  bool kept_used = false;  // whether the last Decrypt had a kept index
};

// Three pieces in turn, for a scan that reads one piece ahead: the one
// looked at (`here`), the one looked at before it (`before`: a match may
// begin there) and the one being read and decrypted (`next`). Advance makes
// `next` the one looked at and `here` the one before it, and hands out the
// old `before` for reading into. At the start `before` holds nothing.
class PieceRotation {
 public:
  explicit PieceRotation(size_t capacity = kScanPiece);

  ScanPiece& here() { return pieces_[current_]; }
  ScanPiece& before() { return pieces_[(current_ + 2) % 3]; }
  ScanPiece& next() { return pieces_[(current_ + 1) % 3]; }
  void Advance() { current_ = (current_ + 1) % 3; }

 private:
  ScanPiece pieces_[3];
  int current_ = 0;
};

}  // namespace tarvolen

#endif  // TARVOLEN_DELTA_SCAN_PIECE_H_
