#ifndef TARVOLEN_DELTA_FOUND_BLOCKS_H_
#define TARVOLEN_DELTA_FOUND_BLOCKS_H_

#include <cstddef>
#include <vector>

#include "archive/payload_cipher.h"
#include "delta/block_index.h"
#include "delta/patched_file.h"
#include "delta/scan_piece.h"

namespace tarvolen {

// A block of the new archive that a BlockMatcher found (its strong hash
// confirmed) in a piece of old payload held in memory.
struct FoundBlock {
  size_t block;            // its number in the index
  const ScanPiece* piece;  // the piece that holds its bytes whole
  size_t at;               // where they start in the piece
};

// The encrypted blocks are made this many at a time, one run per helper.
inline constexpr size_t kEncryptRunBlocks = 64;

// Puts the `found` blocks (none in place yet, each once) into `patched`
// in their stored form. Each payload block is encrypted on its own, so
// one found at a block's place of the old payload (`at` a multiple of
// kPayloadBlockSize) is copied as stored; the others are encrypted anew
// from their plaintext, laid out one block every kPayloadBlockSize bytes
// and encrypted in runs of kEncryptRunBlocks on helper threads (InParallel,
// all joined before it returns). A run may end short only at its last
// block, so the index's short last block, when it is among those, is the
// last of all. The order blocks are put in: the copied ones, then the full
// blocks encrypted anew, then the short one; each in the order of `found`.
void PutFoundBlocks(const BlockIndex& index, const PayloadCipher& cipher,
                    std::vector<FoundBlock> found, PatchedFile& patched);

}  // namespace tarvolen

#endif  // TARVOLEN_DELTA_FOUND_BLOCKS_H_
