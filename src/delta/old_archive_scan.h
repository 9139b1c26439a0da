#ifndef TARVOLEN_DELTA_OLD_ARCHIVE_SCAN_H_
#define TARVOLEN_DELTA_OLD_ARCHIVE_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/payload_cipher.h"
#include "delta/block_index.h"
#include "delta/patched_file.h"
#include "delta/scan_piece.h"
#include "platform/files.h"

namespace tarvolen {

// Looks for the missing blocks of `patched` (the file being put together
// from `index`) in the plaintext of the old archive `path`, encrypted with
// `cipher` (the key of `update_name`), and puts those found in place, in
// one read of it. The old archive may be missing (nothing is done), of
// another size, or cut short.
//
// The payload is read in pieces of `piece_size` bytes (a multiple of
// kPayloadBlockSize): each piece is read and decrypted on a helper thread
// while the one before is put in place and looked at (PieceRotation). A
// block that stands at its own place (the new archive's block of that
// place) is copied as stored. A BlockMatcher looks, at any byte offset,
// only at the old blocks that are not so found and at those next to them,
// so that a block moved by less than a block, or straddling one found at
// its place, is still found; runs of looked-at blocks that meet, across
// pieces too, are one source of the matcher. The blocks it finds in the
// piece looked at or the one before are taken from them (PutFoundBlocks)
// before the piece is reused. Blocks found where no kept piece holds them
// whole (straddling two pieces, or in one already reused) are read again,
// after the last piece, with a PayloadReader. Stops reading once `patched`
// is complete.
//
// With `kept`, the old archive's own index (ReadKeptIndex: trusted to
// describe the bytes at `path`), a block whose record there is the new
// archive's record at the same place is copied as stored without being
// decrypted or hashed (the cipher restarts at every block, so its stored
// bytes are the new archive's), and only the blocks the matcher looks at
// are decrypted (ScanPiece::Decrypt). Null: every block is decrypted and
// its place checked against `index`.
//
// With `sources` (one per index block), the payload offset in the old
// archive of each block's plaintext as this run found it already (its sums
// the index's: the segments FindSegments took), or -1: such a block is
// taken from the piece that holds those bytes (or read again after the
// last piece) without being looked for or hashed, and the old blocks whose
// bytes all are such blocks' count for the matcher as blocks at their own
// place do (only their neighbours are looked at).
//
// Worker thread (one call at a time per `patched`); the helpers are all
// joined before it returns. A read error ends the scan early: what was
// found stays in place.
void FindBlocksIn(Files& files, const char* path, const char* update_name,
                  const PayloadCipher& cipher, const BlockIndex& index,
                  const BlockIndex* kept, PatchedFile& patched,
                  size_t piece_size = kScanPiece,
                  const std::vector<int64_t>* sources = nullptr);

}  // namespace tarvolen

#endif  // TARVOLEN_DELTA_OLD_ARCHIVE_SCAN_H_
