/*
 * Writes and reads the segmented form of a block index: a few text lines, one binary record per
 * segment, then the binary records of the blocks. For writing, TopOf condenses a BlockIndex into
 * segment records, and SegmentedIndexText lays these out ahead of the block records. Reading goes
 * the other way: ParseIndexTop must succeed first, because its segment records are what
 * ParseSegmentRecords checks a segment's block records against. That split lets one segment be
 * read and verified without the others, while ParseSegmentedIndex does it for a whole text. Sizes
 * and offsets are computed from the archive size, so writer and reader have to agree on the same
 * layout.
 */
#include "delta/segmented_index.h"

#include <openssl/sha.h>

#include "delta/index_text.h"

namespace tarvolen {

namespace {

constexpr std::string_view kFormatLine = "tarvolen-blocks 2";
// The number is spelled out, so it has to change together with kSegmentBlocks. ParseIndexTop
// compares the whole line, which refuses a text cut into segments of another length.
constexpr std::string_view kSegmentBlocksLine = "segment-blocks 256";
// The common head lines plus the two HeaderLines adds; the case numbers in ParseIndexTop depend on
// this order.
constexpr int kLines = 6;
// Longer than any good text line ("checksum " and 24 digits is 33 bytes).
constexpr size_t kMaxLineSize = 40;

using index_text::Fail;
using index_text::FailAt;
using index_text::kCommonHeadLines;

std::string HeaderLines(int64_t archive_size, std::string_view checksum) {
  std::string text =
      index_text::CommonHeadLines(kFormatLine, archive_size, checksum);
  text += std::string(kSegmentBlocksLine) + "\n";
  text += "segments " + std::to_string(SegmentCount(archive_size)) + "\n";
  return text;
}

// The weak checksum goes out highest byte first, whatever the machine's byte order: 0x01020304
// becomes 01 02 03 04. ReadRecord must mirror this.
void AppendRecord(const BlockSums& sums, std::string* text) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    text->push_back(static_cast<char>((sums.weak >> shift) & 0xff));
  }
  text->append(reinterpret_cast<const char*>(sums.strong.data()),
               sums.strong.size());
}

BlockSums ReadRecord(const unsigned char* record) {
  BlockSums sums;
  // Widening to uint32_t before the shift keeps a top byte of 0x80 or more out of the sign bit of
  // an int.
  sums.weak = (uint32_t{record[0]} << 24) | (uint32_t{record[1]} << 16) |
              (uint32_t{record[2]} << 8) | uint32_t{record[3]};
  for (size_t i = 0; i < kStrongHashSize; ++i) sums.strong[i] = record[4 + i];
  return sums;
}

}  // namespace

// Full segments have kSegmentBlocks blocks and the last one has what is left: of 522 blocks,
// segment 2 has 522 - 512 = 10. `s` must be below the segment count, since past it the rest is
// zero or negative and the cast would make a negative one huge.
size_t IndexTop::segment_size(size_t s) const {
  const int64_t rest = block_count() - static_cast<int64_t>(s * kSegmentBlocks);
  return rest < static_cast<int64_t>(kSegmentBlocks) ? static_cast<size_t>(rest)
                                                     : kSegmentBlocks;
}

// Block records have one fixed size and follow the top without gaps, so segment 1 begins 256
// records after it.
int64_t IndexTop::records_offset(size_t s) const {
  return IndexTopSize(archive_size) +
         static_cast<int64_t>(s * kSegmentBlocks * kBlockRecordSize);
}

// Rounds up, so a partly filled segment counts: 522 blocks give (522 + 255) / 256 = 3, and 512
// give 2.
int64_t SegmentCount(int64_t archive_size) {
  const int64_t blocks = BlockCount(archive_size);
  return (blocks + static_cast<int64_t>(kSegmentBlocks) - 1) /
         static_cast<int64_t>(kSegmentBlocks);
}

int64_t IndexTopSize(int64_t archive_size) {
  // The zeros take the checksum's place because just its length matters here. The lines are built
  // rather than counted, as the decimal numbers in them vary in width.
  const std::string lines =
      HeaderLines(archive_size, std::string(kChecksumHeaderSize, '0'));
  return static_cast<int64_t>(lines.size()) +
         SegmentCount(archive_size) * static_cast<int64_t>(kSegmentRecordSize);
}

int64_t SegmentedIndexFileSize(int64_t archive_size) {
  return IndexTopSize(archive_size) +
         BlockCount(archive_size) * static_cast<int64_t>(kBlockRecordSize);
}

std::string BlockRecords(const BlockSums* sums, size_t count) {
  std::string text;
  text.reserve(count * kBlockRecordSize);
  for (size_t k = 0; k < count; ++k) AppendRecord(sums[k], &text);
  return text;
}

// Hashes the serialized records and keeps the first kStrongHashSize bytes of the SHA-256 digest. A
// change to the layout in AppendRecord therefore changes these hashes too.
StrongHash SegmentRecordsHash(const BlockSums* sums, size_t count) {
  const std::string records = BlockRecords(sums, count);
  SHA256_CTX context;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  StrongHash hash{};
  if (SHA256_Init(&context) == 1 &&
      SHA256_Update(&context, records.data(), records.size()) == 1 &&
      SHA256_Final(digest, &context) == 1) {
    for (size_t i = 0; i < kStrongHashSize; ++i) hash[i] = digest[i];
  }
  return hash;
}

// `index.blocks` must hold as many blocks as the archive size implies, since the pointers below
// are taken without a check. In a segment of one block, first and last are the same record.
IndexTop TopOf(const BlockIndex& index) {
  IndexTop top;
  top.archive_size = index.archive_size;
  top.checksum_header = index.checksum_header;
  const size_t count = static_cast<size_t>(SegmentCount(index.archive_size));
  for (size_t s = 0; s < count; ++s) {
    const BlockSums* first = index.blocks.data() + s * kSegmentBlocks;
    const size_t size = top.segment_size(s);
    top.segments.push_back(
        SegmentSums{*first, first[size - 1], SegmentRecordsHash(first, size)});
  }
  return top;
}

std::string SegmentedIndexText(const BlockIndex& index) {
  const IndexTop top = TopOf(index);
  std::string text = HeaderLines(index.archive_size, index.checksum_header);
  text.reserve(static_cast<size_t>(SegmentedIndexFileSize(index.archive_size)));
  for (const SegmentSums& segment : top.segments) {
    AppendRecord(segment.first, &text);
    AppendRecord(segment.last, &text);
    text.append(reinterpret_cast<const char*>(segment.records.data()),
                segment.records.size());
  }
  text += BlockRecords(index.blocks.data(), index.blocks.size());
  return text;
}

// Bytes after the segment records are accepted, so `text` may be just the top or a longer piece of
// the index. `top` is reset at the start and may be partly filled when parsing fails.
bool ParseIndexTop(std::string_view text, IndexTop* top, std::string* error) {
  if (text.empty()) return Fail(error, "empty");
  *top = IndexTop();
  size_t at = 0;
  int64_t count = 0;
  for (int number = 1; number <= kLines; ++number) {
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos || end - at > kMaxLineSize) {
      return number == 1 ? Fail(error, "unknown format")
                         : FailAt(error, number, "no line end");
    }
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (number <= kCommonHeadLines) {
      if (!index_text::ParseCommonHeadLine(number, line, kFormatLine,
                                           &top->archive_size,
                                           &top->checksum_header, error)) {
        return false;
      }
      continue;
    }
    switch (number) {
      case 5:
        if (line != kSegmentBlocksLine) {
          return FailAt(error, number, "bad segment-blocks line");
        }
        break;
      case 6:
        if (!index_text::ParsePrefixed(line, "segments ", &count)) {
          return FailAt(error, number, "bad segments line");
        }
        // The archive size was read from an earlier line, so the count can be checked before it is
        // used for sizes.
        if (count != SegmentCount(top->archive_size)) {
          return FailAt(error, number,
                        "segment count does not follow from archive-size");
        }
        break;
    }
  }
  const size_t expected = static_cast<size_t>(count) * kSegmentRecordSize;
  // Checked before the resize and the raw reads below, which rely on the text really holding
  // `count` records.
  if (text.size() - at < expected) {
    return Fail(error, "segment records: " + std::to_string(text.size() - at) +
                           " bytes, " + std::to_string(expected) + " expected");
  }
  const unsigned char* record =
      reinterpret_cast<const unsigned char*>(text.data()) + at;
  top->segments.resize(static_cast<size_t>(count));
  for (SegmentSums& segment : top->segments) {
    segment.first = ReadRecord(record);
    segment.last = ReadRecord(record + kBlockRecordSize);
    for (size_t i = 0; i < kStrongHashSize; ++i) {
      segment.records[i] = record[2 * kBlockRecordSize + i];
    }
    record += kSegmentRecordSize;
  }
  return true;
}

bool ParseSegmentRecords(const IndexTop& top, size_t s, std::string_view bytes,
                         std::vector<BlockSums>* sums, std::string* error) {
  const size_t count = top.segment_size(s);
  if (bytes.size() != count * kBlockRecordSize) {
    return Fail(error, "segment " + std::to_string(s) + ": " +
                           std::to_string(bytes.size()) + " bytes, " +
                           std::to_string(count * kBlockRecordSize) +
                           " expected");
  }
  // Records are collected apart and appended once they match, so a failure leaves `sums` as it
  // was.
  std::vector<BlockSums> read;
  read.reserve(count);
  const unsigned char* record =
      reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t k = 0; k < count; ++k, record += kBlockRecordSize) {
    read.push_back(ReadRecord(record));
  }
  const SegmentSums& expected = top.segments[s];
  // The hash covers the block records but not the top's own copies of the two ends, so those are
  // compared as well. front() and back() need a count of at least one, which holds for `s` below
  // the segment count.
  if (read.front() != expected.first || read.back() != expected.last ||
      SegmentRecordsHash(read.data(), read.size()) != expected.records) {
    return Fail(error,
                "segment " + std::to_string(s) + " does not match its record");
  }
  sums->insert(sums->end(), read.begin(), read.end());
  return true;
}

bool ParseSegmentedIndex(std::string_view text, BlockIndex* index,
                         std::string* error) {
  IndexTop top;
  if (!ParseIndexTop(text, &top, error)) return false;
  const int64_t top_size = IndexTopSize(top.archive_size);
  const int64_t records = static_cast<int64_t>(text.size()) - top_size;
  const int64_t expected =
      top.block_count() * static_cast<int64_t>(kBlockRecordSize);
  // Here the size must match exactly, unlike in ParseIndexTop. It also keeps the substr calls
  // below inside the text.
  if (records != expected) {
    return Fail(error, "records: " + std::to_string(records) + " bytes, " +
                           std::to_string(expected) + " expected");
  }
  *index = BlockIndex();
  index->archive_size = top.archive_size;
  index->checksum_header = top.checksum_header;
  index->blocks.reserve(static_cast<size_t>(top.block_count()));
  // Segments are appended in order, which puts block k at blocks[k]. If one does not match,
  // `index` keeps the blocks of those before it.
  for (size_t s = 0; s < top.segments.size(); ++s) {
    const std::string_view part =
        text.substr(static_cast<size_t>(top.records_offset(s)),
                    static_cast<size_t>(top.records_length(s)));
    if (!ParseSegmentRecords(top, s, part, &index->blocks, error)) {
      return false;
    }
  }
  return true;
}

}  // namespace tarvolen
