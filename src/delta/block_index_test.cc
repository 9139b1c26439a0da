/*
 * Tests the version 1 index text, its parser, the block arithmetic and the block sums. The format
 * tests share SampleIndex and kSampleLines, which describe the same three-block archive as an
 * object and as its text lines, so the two must change together. Refusals are compared with the
 * exact reason, so rewording a parser message fails here too.
 */
#include "delta/block_index.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/archive_format.h"
#include "delta/rolling_checksum.h"

namespace tarvolen {
namespace {

constexpr char kHeader[] = "0A6080EEF5FE082B2AF27B72";

// An index of three blocks, the last one 5 bytes.
BlockIndex SampleIndex() {
  BlockIndex index;
  // The checksum header, two full blocks and 5 bytes make 2077, the size in kSampleLines. The
  // three blocks pushed below must match it, or the parser would refuse the text.
  index.archive_size = 24 + 2048 + 5;
  index.checksum_header = kHeader;
  for (uint32_t k = 0; k < 3; ++k) {
    BlockSums sums;
    // The four bytes differ, so a wrong byte order shows: block 0 gets 0x010203f4. The low byte is
    // above 0x7f in all three blocks, which would also reveal sign extension in the parser.
    sums.weak = 0x01020304u * (k + 1) + 0xf0;
    for (size_t i = 0; i < kStrongHashSize; ++i) {
      // Block k holds the values 16k to 16k + 15, so no value occurs in two blocks and a record
      // read at a wrong offset is noticed.
      sums.strong[i] = static_cast<unsigned char>(k * 16 + i);
    }
    index.blocks.push_back(sums);
  }
  return index;
}

constexpr char kSampleLines[] =
    "tarvolen-blocks 1\n"
    "archive-size 2077\n"
    "checksum 0A6080EEF5FE082B2AF27B72\n"
    "block-size 1024\n"
    "blocks 3\n";

TEST(BlockIndexTest, TextIsLinesThenRecords) {
  const std::string text = BlockIndexText(SampleIndex());
  const std::string lines = kSampleLines;
  ASSERT_EQ(text.substr(0, lines.size()), lines);
  ASSERT_EQ(text.size(), lines.size() + 3 * 20);
  // The first record: the weak checksum most significant byte first.
  EXPECT_EQ(text.substr(lines.size(), 6),
            std::string("\x01\x02\x03\xf4\x00\x01", 6));
  // The predicted size must equal what the writer produces, since it also serves as the bound for
  // fetching an index.
  EXPECT_EQ(static_cast<int64_t>(text.size()), BlockIndexFileSize(2077));
}

TEST(BlockIndexTest, RoundTrip) {
  const BlockIndex index = SampleIndex();
  BlockIndex parsed;
  std::string error;
  ASSERT_TRUE(ParseBlockIndex(BlockIndexText(index), &parsed, &error)) << error;
  EXPECT_EQ(parsed, index);
  EXPECT_EQ(parsed.block_size(0), 1024u);
  EXPECT_EQ(parsed.block_size(2), 5u);
  EXPECT_EQ(parsed.file_offset(2), 24 + 2048);

  BlockIndex empty;  // an empty payload has no records
  empty.archive_size = 24;
  empty.checksum_header = "000000000000000000000000";
  // `parsed` still holds the three sample blocks here, so the comparison below also shows that
  // parsing discards what the object held before.
  ASSERT_TRUE(ParseBlockIndex(BlockIndexText(empty), &parsed, &error)) << error;
  EXPECT_EQ(parsed, empty);
}

TEST(BlockIndexTest, BlockCountsAndFileSizes) {
  struct Case {
    int64_t archive_size;
    int64_t blocks;
  } cases[] = {
      {24, 0},
      {25, 1},
      {24 + 1024, 1},
      {24 + 1025, 2},
      {kArchiveFileSizeLimit - 1, 2097152},
  };
  // The sizes sit on both sides of each rounding step: one payload byte already needs a block,
  // 1024 still fit in one and 1025 need two. The last case is the largest size allowed.
  for (const Case& c : cases) {
    EXPECT_EQ(BlockCount(c.archive_size), c.blocks) << c.archive_size;
    // Counted by hand rather than taken from the code under test: 18 for the format line, 13 +
    // digits + 1 for the size, 34 for the checksum, 16 for the block size and 7 + digits + 1 for
    // the count. An archive of 24 bytes gives 93.
    const int64_t lines = 17 + 1 + 13 + std::to_string(c.archive_size).size() +
                          1 + 34 + 16 + 7 + std::to_string(c.blocks).size() + 1;
    EXPECT_EQ(BlockIndexFileSize(c.archive_size), lines + 20 * c.blocks)
        << c.archive_size;
  }
}

TEST(BlockIndexTest, MalformedIndexesAreRefusedWithTheReason) {
  const std::string records =
      BlockIndexText(SampleIndex()).substr(std::string(kSampleLines).size());
  // The cases alter or cut this valid text. Many end at the faulty line, because the parser stops
  // at the first fault it meets. The "blocks 2" case carries 40 bytes of records, which agree with
  // its own count, so that only the comparison with archive-size can refuse it.
  const std::string good = kSampleLines + records;
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "empty"},
      {"tarvolen-blocks 3\n" + good.substr(18), "unknown format"},
      {"tarvolen-blocks 1", "unknown format"},
      {"tarvolen-manifest 1\n", "unknown format"},
      {"tarvolen-blocks 1\narchive-size 2077", "line 2: no line end"},
      {"tarvolen-blocks 1\narchive-size 02077\n",
       "line 2: bad archive-size line"},
      {"tarvolen-blocks 1\narchive-size  2077\n",
       "line 2: bad archive-size line"},
      {"tarvolen-blocks 1\narchive-size 23\n", "line 2: bad archive-size line"},
      {"tarvolen-blocks 1\narchive-size 2147483648\n",
       "line 2: bad archive-size line"},
      {"tarvolen-blocks 1\nsize 2077\n", "line 2: bad archive-size line"},
      {"tarvolen-blocks 1\narchive-size 2077\nchecksum "
       "0a6080eef5fe082b2af27b72\n",
       "line 3: bad checksum line"},
      {"tarvolen-blocks 1\narchive-size 2077\nchecksum "
       "0A6080EEF5FE082B2AF27B7\n",
       "line 3: bad checksum line"},
      {"tarvolen-blocks 1\narchive-size 2077\nchecksum "
       "0A6080EEF5FE082B2AF27B72 \n",
       "line 3: bad checksum line"},
      {"tarvolen-blocks 1\narchive-size 2077\nchecksum " +
           std::string(kHeader) + "\nblock-size 512\n",
       "line 4: bad block-size line"},
      {"tarvolen-blocks 1\narchive-size 2077\nchecksum " +
           std::string(kHeader) + "\nblock-size 1024\nblocks 3",
       "line 5: no line end"},
      {"tarvolen-blocks 1\narchive-size 2077\nchecksum " +
           std::string(kHeader) + "\nblock-size 1024\nblocks -3\n",
       "line 5: bad blocks line"},
      {"tarvolen-blocks 1\narchive-size 2077\nchecksum " +
           std::string(kHeader) + "\nblock-size 1024\nblocks 2\n" +
           records.substr(0, 40),
       "line 5: block count does not follow from archive-size"},
      {good.substr(0, good.size() - 1), "records: 59 bytes, 60 expected"},
      {good + "x", "records: 61 bytes, 60 expected"},
      {std::string(kSampleLines), "records: 0 bytes, 60 expected"},
      {"tarvolen-blocks 1\r\narchive-size 2077\n", "unknown format"},
      {std::string(5000, 'x'), "unknown format"},
  };
  for (const Case& c : cases) {
    BlockIndex index;
    std::string error;
    EXPECT_FALSE(ParseBlockIndex(c.text, &index, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(BlockIndexTest, ABlockIsIndexedOnlyWhenBothSumsAgree) {
  unsigned char block[1024], other[1024];
  for (size_t i = 0; i < sizeof(block); ++i) {
    block[i] = static_cast<unsigned char>(i * 7);
    // Differs from `block` in each byte, as adding 1 modulo 256 never gives the same value.
    other[i] = static_cast<unsigned char>(i * 7 + 1);
  }
  BlockIndex index;
  index.archive_size = 24 + 1024 + 5;
  // Both entries are taken from the start of `block`, the second over 5 bytes only. The checksum
  // header stays empty because IsIndexedBlock reads nothing but the block sums.
  index.blocks = {ComputeBlockSums(block, 1024), ComputeBlockSums(block, 5)};
  EXPECT_TRUE(IsIndexedBlock(index, 0, block, 1024));
  EXPECT_FALSE(IsIndexedBlock(index, 0, other, 1024));
  // The short last block is judged over its own bytes.
  EXPECT_TRUE(IsIndexedBlock(index, 1, block, 5));
  EXPECT_FALSE(IsIndexedBlock(index, 1, other, 5));
  // A weak checksum that collides is not enough, nor is the strong hash
  // alone.
  BlockIndex collides = index;
  // Block 0 now pairs the weak checksum of `other` with the strong hash of `block`. `other`
  // therefore passes the first comparison and fails the second, while `block` fails the first
  // although its strong hash agrees.
  collides.blocks[0].weak = WeakChecksum(other, 1024);
  EXPECT_FALSE(IsIndexedBlock(collides, 0, other, 1024));
  EXPECT_FALSE(IsIndexedBlock(collides, 0, block, 1024));
}

TEST(BlockIndexTest, StrongHashIsTheSha256Prefix) {
  // SHA-256("abc") begins ba7816bf 8f01cfea 414140de 5dae2223 (FIPS 180-2).
  const unsigned char abc[] = {'a', 'b', 'c'};
  const StrongHash expected = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea,
                               0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23};
  // Fixes which 16 of the 32 digest bytes are kept and in what order. Changing either would make
  // indexes already written stop matching their blocks.
  EXPECT_EQ(ComputeStrongHash(abc, 3), expected);
  EXPECT_EQ(ComputeBlockSums(abc, 3).weak, WeakChecksum(abc, 3));
}

}  // namespace
}  // namespace tarvolen
