#ifndef TARVOLEN_DELTA_SEGMENTED_INDEX_H_
#define TARVOLEN_DELTA_SEGMENTED_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "delta/block_index.h"

namespace tarvolen {

// Version 2 of the block index: the block records of version 1, in
// segments of kSegmentBlocks blocks, after a small top level with one
// record per segment, so that a launcher can fetch the top level alone
// (IndexTopSize bytes from the start of the file) and then, with Range
// requests, only the segments its old archive does not already hold.
//
//   tarvolen-blocks 2
//   archive-size <decimal>
//   checksum <24 upper-case hex digits>
//   block-size 1024
//   segment-blocks 256
//   segments <decimal>
//   <the segment records>
//   <the block records>
//
// The lines as version 1's, plus the segment lines: the segment count is
// exactly ceil(block count / 256). Segment s holds blocks 256·s up to
// 256·s + 255 (the last one what is left). Its record is 56 bytes: the
// sums of its first block and of its last block (as block records, 20
// bytes each; the same twice for a segment of one block), then the first
// 16 bytes of the SHA-256 of the segment's block records (20 bytes each,
// as they stand in the file). The first block's sums let a launcher find
// the segment anywhere in an old archive; with the last block's, it can
// tell a segment none of whose ends it holds, whose records it then makes
// from the fetched blocks instead of fetching them. The block records are
// version 1's, one per block in payload order; segment s's start at byte
// IndexTopSize + 20 · 256 · s of the file.
inline constexpr size_t kSegmentBlocks = 256;
inline constexpr size_t kBlockRecordSize = 4 + kStrongHashSize;
inline constexpr size_t kSegmentRecordSize =
    2 * kBlockRecordSize + kStrongHashSize;

// The record of one segment.
struct SegmentSums {
  BlockSums first;       // of the segment's first block
  BlockSums last;        // of its last block
  StrongHash records{};  // SegmentRecordsHash of its block records

  bool operator==(const SegmentSums&) const = default;
};

// The top level of a version 2 index: what its text lines and segment
// records say.
struct IndexTop {
  int64_t archive_size = 0;
  std::string checksum_header;
  std::vector<SegmentSums> segments;

  bool operator==(const IndexTop&) const = default;

  int64_t block_count() const { return BlockCount(archive_size); }
  // The blocks of segment `s`: kSegmentBlocks, or less for the last one.
  size_t segment_size(size_t s) const;
  // Where segment `s`'s block records stand in the index file, and their
  // length in bytes.
  int64_t records_offset(size_t s) const;
  int64_t records_length(size_t s) const {
    return static_cast<int64_t>(segment_size(s) * kBlockRecordSize);
  }
};

// The number of segments of an archive file of `archive_size` bytes.
int64_t SegmentCount(int64_t archive_size);

// The bytes of the text lines and segment records of the version 2 index
// of an archive file of `archive_size` bytes (kChecksumHeaderSize up to
// kArchiveFileSizeLimit - 1): what a launcher fetches first.
int64_t IndexTopSize(int64_t archive_size);
// The size of the whole version 2 file.
int64_t SegmentedIndexFileSize(int64_t archive_size);

// The block records of `count` blocks from `sums`, as the file holds them.
std::string BlockRecords(const BlockSums* sums, size_t count);
// The first 16 bytes of the SHA-256 of BlockRecords(sums, count).
StrongHash SegmentRecordsHash(const BlockSums* sums, size_t count);

// The top level of `index`.
IndexTop TopOf(const BlockIndex& index);

// The whole version 2 file of `index`.
std::string SegmentedIndexText(const BlockIndex& index);

// Reads the top level from `text`, the first bytes of a file: exactly
// IndexTopSize of the archive size it names, or more (the rest is not
// looked at). Anything else returns false with `error` set to the reason
// ("line 5: bad segment-blocks line", "segment records: 30 bytes, 36
// expected"); `top` is then unspecified. A first line other than version
// 2's is "unknown format".
bool ParseIndexTop(std::string_view text, IndexTop* top, std::string* error);

// Reads the block records of segment `s` of `top` from `bytes` into
// `sums` (appended): false with `error` set when `bytes` is not
// records_length(s) long, or its hash, first or last block is not the
// segment record's ("segment 3 does not match its record").
bool ParseSegmentRecords(const IndexTop& top, size_t s, std::string_view bytes,
                         std::vector<BlockSums>* sums, std::string* error);

// Reads a whole version 2 file: the top level, then every segment checked
// against its record, and nothing after the last. False with `error` set
// otherwise ("records: 40 bytes, 60 expected" when the file's length is
// not that of its top level).
bool ParseSegmentedIndex(std::string_view text, BlockIndex* index,
                         std::string* error);

}  // namespace tarvolen

#endif  // TARVOLEN_DELTA_SEGMENTED_INDEX_H_
