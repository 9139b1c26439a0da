/*
 * Computes the sums of payload blocks and turns a block index into its file text and back. Writing
 * and size prediction share HeaderLines, so the predicted size follows any change to the text
 * lines. Parsing hands a version 2 text to ParseSegmentedIndex; for version 1 it reads five text
 * lines in order and then the fixed-size records, whose total length is checked before the block
 * list is sized or a record is read.
 */
#include "delta/block_index.h"

#include <openssl/sha.h>

#include "delta/index_text.h"
#include "delta/rolling_checksum.h"
#include "delta/segmented_index.h"

namespace tarvolen {

namespace {

constexpr std::string_view kFormatLine = "tarvolen-blocks 1";
// Unlike kFormatLine this includes the line feed, so a first line that merely begins with these
// characters, such as one ending in "20", is not taken for version 2.
constexpr std::string_view kSegmentedFormatLine = "tarvolen-blocks 2\n";
constexpr size_t kRecordSize = 4 + kStrongHashSize;
// The longest text part: five lines with 18-digit decimals.
constexpr size_t kMaxTextSize =
    17 + 1 + 13 + 18 + 1 + 9 + 24 + 1 + 15 + 1 + 7 + 18 + 1;

using index_text::Fail;
using index_text::FailAt;
using index_text::kCommonHeadLines;

std::string HeaderLines(int64_t archive_size, std::string_view checksum,
                        size_t count) {
  std::string text =
      index_text::CommonHeadLines(kFormatLine, archive_size, checksum);
  text += "blocks " + std::to_string(count) + "\n";
  return text;
}

}  // namespace

StrongHash ComputeStrongHash(const unsigned char* data, size_t size) {
  // The digest on a context of this call's own: the library's generic
  // digest calls look the algorithm up and allocate a context each time,
  // under a lock that threads hashing at once contend for.
  SHA256_CTX context;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  StrongHash hash{};
  if (SHA256_Init(&context) == 1 && SHA256_Update(&context, data, size) == 1 &&
      SHA256_Final(digest, &context) == 1) {
    for (size_t i = 0; i < kStrongHashSize; ++i) hash[i] = digest[i];
  }
  return hash;
}

BlockSums ComputeBlockSums(const unsigned char* data, size_t size) {
  return BlockSums{WeakChecksum(data, size), ComputeStrongHash(data, size)};
}

size_t BlockIndex::block_size(size_t k) const {
  // With an archive of 2077 bytes the payload is 2053, so block 2 gets 2053 - 2048 = 5 bytes. `k`
  // must be an existing block: past the end the rest can be negative, and the cast would make it a
  // huge size.
  int64_t rest = payload_size() - static_cast<int64_t>(k) * kPayloadBlockSize;
  return rest < kPayloadBlockSize ? static_cast<size_t>(rest)
                                  : static_cast<size_t>(kPayloadBlockSize);
}

bool IsIndexedBlock(const BlockIndex& index, size_t k,
                    const unsigned char* plain, size_t size) {
  const BlockSums& sums = index.blocks[k];
  return WeakChecksum(plain, size) == sums.weak &&
         ComputeStrongHash(plain, size) == sums.strong;
}

int64_t BlockCount(int64_t archive_size) {
  int64_t payload = archive_size - kChecksumHeaderSize;
  // Rounds up: 2053 payload bytes give (2053 + 1023) / 1024 = 3 blocks, while 2048 give 2. A size
  // no larger than the checksum header gives 0.
  return payload <= 0 ? 0
                      : (payload + kPayloadBlockSize - 1) / kPayloadBlockSize;
}

int64_t BlockIndexFileSize(int64_t archive_size) {
  const int64_t count = BlockCount(archive_size);
  // Only the length of the checksum text matters for the size, so zeros fill its place.
  const std::string lines =
      HeaderLines(archive_size, std::string(kChecksumHeaderSize, '0'),
                  static_cast<size_t>(count));
  return static_cast<int64_t>(lines.size()) +
         count * static_cast<int64_t>(kRecordSize);
}

std::string BlockIndexText(const BlockIndex& index) {
  std::string text = HeaderLines(index.archive_size, index.checksum_header,
                                 index.blocks.size());
  text.reserve(text.size() + index.blocks.size() * kRecordSize);
  for (const BlockSums& sums : index.blocks) {
    // Shifting fixes the byte order whatever the host's: 0x010203f4 is written as 01 02 03 f4.
    for (int shift = 24; shift >= 0; shift -= 8) {
      text.push_back(static_cast<char>((sums.weak >> shift) & 0xff));
    }
    text.append(reinterpret_cast<const char*>(sums.strong.data()),
                sums.strong.size());
  }
  return text;
}

bool ParseBlockIndex(std::string_view text, BlockIndex* index,
                     std::string* error) {
  if (text.empty()) return Fail(error, "empty");
  if (text.substr(0, kSegmentedFormatLine.size()) == kSegmentedFormatLine) {
    return ParseSegmentedIndex(text, index, error);
  }
  *index = BlockIndex();
  size_t at = 0;
  int64_t count = 0;
  for (int number = 1; number <= 5; ++number) {
    size_t end = text.find('\n', at);
    // `end` is an offset into the whole text, not a line length. The longest text part is 126
    // bytes, so a line feed found beyond that, for instance among the binary records, does not
    // count as a line end.
    if (end == std::string_view::npos || end > kMaxTextSize) {
      return number == 1 ? Fail(error, "unknown format")
                         : FailAt(error, number, "no line end");
    }
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (number <= kCommonHeadLines) {
      if (!index_text::ParseCommonHeadLine(number, line, kFormatLine,
                                           &index->archive_size,
                                           &index->checksum_header, error)) {
        return false;
      }
      continue;
    }
    switch (number) {
      case 5:
        if (!index_text::ParsePrefixed(line, "blocks ", &count)) {
          return FailAt(error, number, "bad blocks line");
        }
        if (count != BlockCount(index->archive_size)) {
          return FailAt(error, number,
                        "block count does not follow from archive-size");
        }
        break;
    }
  }
  // `at` is just past the fifth line feed, so it is at most text.size() and the subtraction cannot
  // wrap.
  const int64_t records = static_cast<int64_t>(text.size() - at);
  const int64_t expected = count * static_cast<int64_t>(kRecordSize);
  if (records != expected) {
    return Fail(error, "records: " + std::to_string(records) + " bytes, " +
                           std::to_string(expected) + " expected");
  }
  index->blocks.resize(static_cast<size_t>(count));
  // Read as unsigned char, so that bytes from 0x80 up are not sign-extended when they are widened.
  const unsigned char* record =
      reinterpret_cast<const unsigned char*>(text.data()) + at;
  for (BlockSums& sums : index->blocks) {
    sums.weak = (uint32_t{record[0]} << 24) | (uint32_t{record[1]} << 16) |
                (uint32_t{record[2]} << 8) | uint32_t{record[3]};
    for (size_t i = 0; i < kStrongHashSize; ++i) sums.strong[i] = record[4 + i];
    record += kRecordSize;
  }
  return true;
}

}  // namespace tarvolen
