#ifndef TARVOLEN_DELTA_BLOCK_INDEX_H_
#define TARVOLEN_DELTA_BLOCK_INDEX_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/checksum.h"
#include "archive/payload_cipher.h"
#include "util/own_file_names.h"

namespace tarvolen {

// What a launcher fetches to patch an archive: its block index, served and
// kept beside the archive under the archive's file name + kBlockIndexSuffix
// (util/own_file_names.h).

// The strong hash of a block: the first 16 bytes of the SHA-256 of its
// plaintext.
inline constexpr size_t kStrongHashSize = 16;
using StrongHash = std::array<unsigned char, kStrongHashSize>;

// The sums of one payload block's plaintext.
struct BlockSums {
  uint32_t weak = 0;  // WeakChecksum of the block's bytes
  StrongHash strong{};

  bool operator==(const BlockSums&) const = default;
};

// The sums of `size` plaintext bytes (a whole block, or a short last one).
// Any thread, several at once. (Should SHA-256 ever fail to run, the strong
// hash is all zeros, which no index made by BuildBlockIndex holds in
// practice.)
BlockSums ComputeBlockSums(const unsigned char* data, size_t size);
StrongHash ComputeStrongHash(const unsigned char* data, size_t size);

// What an index says of one archive file.
struct BlockIndex {
  int64_t archive_size = 0;  // bytes of the file, checksum header included
  // The archive's checksum header, 24 upper-case hex digits.
  std::string checksum_header;
  // One per kPayloadBlockSize bytes of payload; the last one covers what is
  // left (1 to 1024 bytes).
  std::vector<BlockSums> blocks;

  bool operator==(const BlockIndex&) const = default;

  int64_t payload_size() const { return archive_size - kChecksumHeaderSize; }
  // The payload bytes block `k` covers: 1024, or less for the last one.
  size_t block_size(size_t k) const;
  // Where block `k` starts in the archive file (header included).
  int64_t file_offset(size_t k) const {
    return kChecksumHeaderSize + static_cast<int64_t>(k) * kPayloadBlockSize;
  }
};

// Whether the `size` bytes at `plain` are the plaintext `index` holds for
// block `k` (below index.blocks.size()): both its weak checksum and its
// strong hash agree. The weak checksum rules out most other bytes at a
// fraction of the strong hash's cost. Any thread, several at once.
bool IsIndexedBlock(const BlockIndex& index, size_t k,
                    const unsigned char* plain, size_t size);

// The number of payload blocks of an archive file of `archive_size` bytes.
int64_t BlockCount(int64_t archive_size);

// The exact size in bytes of the index of an archive file of `archive_size`
// bytes (from kChecksumHeaderSize up to kArchiveFileSizeLimit - 1): about 2%
// of it, plus a few dozen bytes. Also the bound for fetching one.
int64_t BlockIndexFileSize(int64_t archive_size);

// The file, as BlockIndexText writes it and ParseBlockIndex reads it:
//
//   tarvolen-blocks 1
//   archive-size <decimal>
//   checksum <24 upper-case hex digits>
//   block-size 1024
//   blocks <decimal>
//   <the records>
//
// Five text lines, each ending in a single line feed, with single spaces;
// decimals as the manifest's (no leading zero). The archive size is at least
// 24 and below kArchiveFileSizeLimit; the block count is exactly
// ceil((archive size - 24) / 1024). The records follow the last line feed,
// one per block in payload order and nothing after them: 20 bytes each, the
// weak checksum as 4 bytes, most significant first, then the strong hash.
// The last block's sums are over its own bytes only (no padding), and its
// weak checksum has a window of that length.
std::string BlockIndexText(const BlockIndex& index);

// Reads a whole index file of either version: the format above, or
// version 2's (delta/segmented_index.h, ParseSegmentedIndex). Anything but
// these (another first line, a bad or missing line, a size out of range, a
// block count or a record length that does not follow from the archive
// size, a segment that does not match its record) returns false with
// `error` set to the reason ("line 2: bad archive-size line", "records: 40
// bytes, 60 expected"); `index` is then unspecified. Any thread.
bool ParseBlockIndex(std::string_view text, BlockIndex* index,
                     std::string* error);

}  // namespace tarvolen

#endif  // TARVOLEN_DELTA_BLOCK_INDEX_H_
