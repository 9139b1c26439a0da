/*
 * Checks the version 2 block index from both ends: indexes made without an archive are written out
 * as text, read back, and compared whole, by byte offset and by error message. The made-up index
 * feeds every test, and most use a sample of 513 blocks, so that two full segments and a one-block
 * segment occur together. Broken inputs are derived from that valid text, and the exact reason is
 * compared, so a refusal on other grounds fails too. Wording changes in the parsers' errors
 * therefore have to be made here as well.
 */
#include "delta/segmented_index.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/archive_format.h"

namespace tarvolen {
namespace {

// Has to be 24 upper-case hex digits, the form the checksum line demands; the same digits in lower
// case are one of the refused cases below. It is the checksum of no real data, as no payload
// exists.
constexpr char kHeader[] = "0A6080EEF5FE082B2AF27B72";

// An index of an archive of `payload` bytes whose block sums are made up
// from the block numbers.
BlockIndex MadeUpIndex(int64_t payload) {
  // The archive size counts the checksum header before the payload, and BlockCount takes that full
  // size. For the sample, 24 + 524293 gives 524317 bytes and 513 blocks.
  BlockIndex index;
  index.archive_size = kChecksumHeaderSize + payload;
  index.checksum_header = kHeader;
  for (int64_t k = 0; k < BlockCount(index.archive_size); ++k) {
    BlockSums sums;
    // The multiplier is odd, so the weak sums of different blocks differ. That matters because the
    // strong sums below repeat: k * 31 is cut to a byte, so blocks 0 and 256 get the same sixteen
    // bytes.
    sums.weak = 0x9e3779b9u * static_cast<uint32_t>(k + 1);
    for (size_t i = 0; i < kStrongHashSize; ++i) {
      sums.strong[i] = static_cast<unsigned char>(k * 31 + i);
    }
    index.blocks.push_back(sums);
  }
  return index;
}

// Three segments: two whole ones and one of a short block.
constexpr int64_t kSamplePayload = 2 * 256 * 1024 + 5;

TEST(SegmentedIndexTest, RoundTripsAtSegmentEdges) {
  // Block counts on each side of a segment's edge: 0 blocks and so no segments, 1, 255, exactly
  // 256 (one full segment), 257 (a second segment of one block, once short and once whole), and
  // 513.
  const int64_t payloads[] = {0,          1,
                              1024,       255 * 1024,
                              256 * 1024, 256 * 1024 + 1,
                              257 * 1024, kSamplePayload};
  for (int64_t payload : payloads) {
    const BlockIndex index = MadeUpIndex(payload);
    const std::string text = SegmentedIndexText(index);
    EXPECT_EQ(static_cast<int64_t>(text.size()),
              SegmentedIndexFileSize(index.archive_size))
        << payload;
    BlockIndex parsed;
    std::string error;
    // Goes through the general reader, which has to tell version 2 by its first line. A failure
    // ends the test here, since the comparisons after it would mean nothing.
    ASSERT_TRUE(ParseBlockIndex(text, &parsed, &error)) << payload << error;
    EXPECT_EQ(parsed, index) << payload;
    // The top level alone is a prefix of the file that parses by itself.
    IndexTop top;
    ASSERT_TRUE(ParseIndexTop(
        text.substr(0, static_cast<size_t>(IndexTopSize(index.archive_size))),
        &top, &error))
        << payload << error;
    EXPECT_EQ(top, TopOf(index)) << payload;
  }
}

TEST(SegmentedIndexTest, TextIsLinesThenSegmentsThenBlocks) {
  const BlockIndex index = MadeUpIndex(kSamplePayload);
  const std::string text = SegmentedIndexText(index);
  const std::string lines =
      "tarvolen-blocks 2\n"
      "archive-size 524317\n"
      "checksum 0A6080EEF5FE082B2AF27B72\n"
      "block-size 1024\n"
      "segment-blocks 256\n"
      "segments 3\n";
  ASSERT_EQ(text.substr(0, lines.size()), lines);
  // The six lines take 118 bytes and the three segment records 168, so the top level is 286 bytes
  // and segment 1's block records start at 286 + 5120 = 5406.
  EXPECT_EQ(IndexTopSize(index.archive_size),
            static_cast<int64_t>(lines.size() + 3 * 56));
  const IndexTop top = TopOf(index);
  // Segment 1 starts with block 256; its records are 256 records on.
  EXPECT_EQ(top.segments[1].first, index.blocks[256]);
  EXPECT_EQ(top.segments[1].last, index.blocks[511]);
  // The short segment's one block is its first and its last.
  EXPECT_EQ(top.segments[2].first, index.blocks[512]);
  EXPECT_EQ(top.segments[2].last, index.blocks[512]);
  EXPECT_EQ(top.records_offset(1), IndexTopSize(index.archive_size) + 256 * 20);
  EXPECT_EQ(top.records_length(2), 20);
  EXPECT_EQ(text.substr(static_cast<size_t>(top.records_offset(1)), 20),
            BlockRecords(&index.blocks[256], 1));
  EXPECT_EQ(top.segments[0].records,
            SegmentRecordsHash(index.blocks.data(), 256));
  // Skipping one 56-byte record lands on segment 1's, whose first 40 bytes are the sums of blocks
  // 256 and 511; its hash follows.
  EXPECT_EQ(text.substr(lines.size() + 56, 40),
            BlockRecords(&index.blocks[256], 1) +
                BlockRecords(&index.blocks[511], 1));
}

TEST(SegmentedIndexTest, MalformedTopLevelsAreRefusedWithTheReason) {
  const std::string good = SegmentedIndexText(MadeUpIndex(kSamplePayload));
  const std::string lines =
      "tarvolen-blocks 2\narchive-size 524317\nchecksum " +
      std::string(kHeader) + "\nblock-size 1024\n";
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "empty"},
      {"tarvolen-blocks 2", "unknown format"},
      {"tarvolen-blocks 1\n" + good.substr(18), "unknown format"},
      {"tarvolen-blocks 2\narchive-size 23\n", "line 2: bad archive-size line"},
      {"tarvolen-blocks 2\narchive-size 524317\nchecksum 0a6080eef5fe082b2af2"
       "7b72\n",
       "line 3: bad checksum line"},
      {"tarvolen-blocks 2\narchive-size 524317\nchecksum " +
           std::string(kHeader) + "\nblock-size 512\n",
       "line 4: bad block-size line"},
      {lines + "segment-blocks 128\n", "line 5: bad segment-blocks line"},
      {lines + "segment-blocks 256\nsegments 3", "line 6: no line end"},
      {lines + "segment-blocks 256\nsegments 03\n",
       "line 6: bad segments line"},
      {lines + "segment-blocks 256\nsegments 2\n",
       "line 6: segment count does not follow from archive-size"},
      {lines + "segment-blocks 256\nsegments 3\n" + std::string(167, 'x'),
       "segment records: 167 bytes, 168 expected"},
  };
  // Only the error is compared, as the top level is unspecified after a refusal. The cases with
  // another first line are left out of the whole-file check, because they concern the version 2
  // reader alone.
  for (const Case& c : cases) {
    IndexTop top;
    BlockIndex index;
    std::string error;
    EXPECT_FALSE(ParseIndexTop(c.text, &top, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    // A whole file is refused for the same reason.
    if (c.text.substr(0, 18) == "tarvolen-blocks 2\n") {
      EXPECT_FALSE(ParseBlockIndex(c.text, &index, &error)) << c.text;
      EXPECT_EQ(error, c.error) << c.text;
    }
  }
}

TEST(SegmentedIndexTest, ATamperedOrCutFileIsRefused) {
  const BlockIndex index = MadeUpIndex(kSamplePayload);
  const std::string good = SegmentedIndexText(index);
  const IndexTop top = TopOf(index);
  const size_t segment1 = static_cast<size_t>(top.records_offset(1));
  const size_t top_size = static_cast<size_t>(IndexTopSize(index.archive_size));
  // Works on a copy, so each case differs from the valid file in one bit. Segment 1's record
  // starts at top_size - 112, two records before the end of the top level: offsets 2 and 22 fall
  // in the weak sums of its first and last block, offset 40 on the first byte of its hash.
  auto flipped = [&](size_t at) {
    std::string text = good;
    text[at] ^= 0x01;
    return text;
  };
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      // A block record of the second level changed, its segment's record
      // not: the hash chain breaks.
      {flipped(segment1 + 7 * 20 + 5), "segment 1 does not match its record"},
      // The segment record's hash changed instead.
      {flipped(top_size - 56 * 2 + 40), "segment 1 does not match its record"},
      // Its first or last block's sums changed: the hash still agrees.
      {flipped(top_size - 56 * 2 + 2), "segment 1 does not match its record"},
      {flipped(top_size - 56 * 2 + 20 + 2),
       "segment 1 does not match its record"},
      {flipped(good.size() - 1), "segment 2 does not match its record"},
      {good.substr(0, good.size() - 1), "records: 10259 bytes, 10260 expected"},
      {good + "x", "records: 10261 bytes, 10260 expected"},
      {good.substr(0, top_size), "records: 0 bytes, 10260 expected"},
  };
  for (const Case& c : cases) {
    BlockIndex parsed;
    std::string error;
    EXPECT_FALSE(ParseBlockIndex(c.text, &parsed, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(SegmentedIndexTest, SegmentRecordsAreCheckedOneByOne) {
  const BlockIndex index = MadeUpIndex(kSamplePayload);
  const IndexTop top = TopOf(index);
  const std::string records = BlockRecords(&index.blocks[256], 256);
  std::vector<BlockSums> sums;
  std::string error;
  // The sums are appended to the vector, which is empty here, so it then holds exactly blocks 256
  // to 511. It is passed on to the refused calls below without being cleared.
  ASSERT_TRUE(ParseSegmentRecords(top, 1, records, &sums, &error)) << error;
  EXPECT_EQ(sums, std::vector<BlockSums>(index.blocks.begin() + 256,
                                         index.blocks.begin() + 512));
  // Another segment's records, or a part of this one's, are refused.
  EXPECT_FALSE(ParseSegmentRecords(top, 0, records, &sums, &error));
  EXPECT_EQ(error, "segment 0 does not match its record");
  // Dropping one 20-byte record leaves 5100 bytes, so the length is what gets reported. The call
  // before had the right length, 5120 bytes, and could only fail on content.
  EXPECT_FALSE(ParseSegmentRecords(top, 1, records.substr(20), &sums, &error));
  EXPECT_EQ(error, "segment 1: 5100 bytes, 5120 expected");
  EXPECT_EQ(sums.size(), 256u);  // nothing added by a refusal
}

}  // namespace
}  // namespace tarvolen
