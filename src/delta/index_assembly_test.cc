#include "delta/index_assembly.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "tests/support/block_data.h"

namespace tarvolen {
namespace {

// An index of four segments, the last one of two blocks, the last short.
BlockIndex SampleIndex() {
  BlockIndex index;
  index.archive_size = kChecksumHeaderSize + (3 * 256 + 1) * 1024 + 7;
  index.checksum_header = "0A6080EEF5FE082B2AF27B72";
  for (int64_t k = 0; k < BlockCount(index.archive_size); ++k) {
    BlockSums sums;
    sums.weak = 0x9e3779b9u * static_cast<uint32_t>(k + 1);
    for (size_t i = 0; i < kStrongHashSize; ++i) {
      sums.strong[i] = static_cast<unsigned char>(k * 13 + i);
    }
    index.blocks.push_back(sums);
  }
  return index;
}

class IndexAssemblyTest : public ::testing::Test {
 protected:
  IndexAssemblyTest()
      : text_(SegmentedIndexText(SampleIndex())),
        assembly_(TopOf(SampleIndex()), text_) {}

  // The parts of segments `from` up to `to` (inclusive) as one.
  IndexPart Segments(size_t from, size_t to) const {
    const IndexTop& top = assembly_.top();
    return IndexPart{top.records_offset(from), top.records_offset(to) +
                                                   top.records_length(to) -
                                                   top.records_offset(from)};
  }

  void PutPart(const IndexPart& part) {
    assembly_.Put(part.offset, text_.data() + part.offset,
                  static_cast<size_t>(part.length));
  }

  std::string text_;
  IndexAssembly assembly_;
};

TEST_F(IndexAssemblyTest, OnlyTheSegmentsTheOldArchiveLacksAreFetched) {
  const std::vector<BlockSums> same = SampleIndex().blocks;
  std::vector<BlockSums> one_changed = same;
  one_changed[256 + 100].weak ^= 1;  // segment 1
  std::vector<BlockSums> first_changed = same;
  first_changed[512].strong[3] ^= 1;  // segment 2's first block
  const std::vector<BlockSums> shorter(same.begin(), same.begin() + 700);
  // The old archive went on: its block at the new short one's place is
  // whole, and has other sums.
  std::vector<BlockSums> longer = same;
  longer.back().weak ^= 1;
  longer.resize(same.size() + 300, same[0]);
  std::vector<BlockSums> moved(same.begin() + 1, same.end());  // a block cut

  struct Case {
    const char* what;
    std::vector<BlockSums> old;
    std::vector<IndexPart> parts;
  } cases[] = {
      {"the same blocks", same, {}},
      {"no old archive", {}, {Segments(0, 3)}},
      {"one block changed", one_changed, {Segments(1, 1)}},
      {"a segment's first block changed", first_changed, {Segments(2, 2)}},
      {"an old archive two segments long", shorter, {Segments(2, 3)}},
      {"an old archive that went on", longer, {Segments(3, 3)}},
      {"everything moved by a block", moved, {Segments(0, 3)}},
  };
  for (const Case& c : cases) {
    IndexAssembly assembly(TopOf(SampleIndex()), text_);
    const std::vector<bool> taken = assembly.OfferAtPlace(c.old);
    // What it says it took is what is known now.
    ASSERT_EQ(taken.size(), assembly.top().segments.size()) << c.what;
    for (size_t s = 0; s < taken.size(); ++s) {
      EXPECT_EQ(taken[s], assembly.known(s)) << c.what << " " << s;
    }
    EXPECT_EQ(assembly.MissingParts(), c.parts) << c.what;
    EXPECT_EQ(assembly.complete(), c.parts.empty()) << c.what;
    if (assembly.complete()) {
      EXPECT_EQ(assembly.text(), text_) << c.what;
    }
  }
}

TEST_F(IndexAssemblyTest, FetchedSegmentsAreTakenWhenTheyMatch) {
  std::vector<BlockSums> old = SampleIndex().blocks;
  old[10].weak ^= 1;
  old[600].weak ^= 1;
  assembly_.OfferAtPlace(old);
  EXPECT_FALSE(assembly_.refused());  // sums offered are no server's
  ASSERT_EQ(assembly_.MissingParts(),
            (std::vector<IndexPart>{Segments(0, 0), Segments(2, 2)}));
  // Segment 0 in two pieces; segment 2 with a record changed in transit.
  const IndexPart zero = Segments(0, 0);
  assembly_.Put(zero.offset, text_.data() + zero.offset, 1000);
  assembly_.Put(zero.offset + 1000, text_.data() + zero.offset + 1000,
                static_cast<size_t>(zero.length - 1000));
  std::string tampered = text_;
  tampered[static_cast<size_t>(Segments(2, 2).offset) + 50] ^= 1;
  assembly_.Put(Segments(2, 2).offset, tampered.data() + Segments(2, 2).offset,
                static_cast<size_t>(Segments(2, 2).length));
  EXPECT_EQ(assembly_.MissingParts(), std::vector<IndexPart>{Segments(2, 2)});
  EXPECT_TRUE(assembly_.refused());
  // Bytes from the middle of a segment on are no segment.
  assembly_.Put(Segments(2, 2).offset + 20,
                text_.data() + Segments(2, 2).offset + 20,
                static_cast<size_t>(Segments(2, 3).length - 20));
  EXPECT_FALSE(assembly_.complete());
  PutPart(Segments(2, 2));
  ASSERT_TRUE(assembly_.complete());
  EXPECT_EQ(assembly_.text(), text_);
}

TEST_F(IndexAssemblyTest, AWholeFileFillsEverySegment) {
  assembly_.Put(0, text_.data(), text_.size());
  ASSERT_TRUE(assembly_.complete());
  EXPECT_FALSE(assembly_.refused());
  EXPECT_EQ(assembly_.text(), text_);
}

// Segments no old copy holds an end of have their records made from their
// blocks' plaintext; blocks that are not what the top level says make the
// assembly refuse them.
TEST(IndexAssemblyBlocksTest, RecordsAreMadeFromTheBlocksThatCame) {
  // Three segments, the last of two blocks, the last short.
  const testing::Bytes payload = testing::RandomBytes(513 * 1024 + 9, 5);
  const BlockIndex index = testing::IndexOf(payload);
  const std::string text = SegmentedIndexText(index);
  auto put = [&](IndexAssembly& assembly, int64_t block,
                 const testing::Bytes& bytes) {
    const size_t size = index.block_size(static_cast<size_t>(block));
    return assembly.PutBlock(block, bytes.data() + block * 1024, size);
  };

  IndexAssembly assembly(TopOf(index), text);
  assembly.MakeFromBlocks(0);
  assembly.MakeFromBlocks(2);
  const IndexTop& top = assembly.top();
  EXPECT_EQ(
      assembly.MissingParts(),
      (std::vector<IndexPart>{{top.records_offset(1), top.records_length(1)}}));
  EXPECT_EQ(assembly.MissingBlocks(),
            (std::vector<BlockRun>{{0, 256}, {512, 2}}));
  // Blocks of a segment whose records are fetched, or of another size,
  // are none of its business.
  EXPECT_FALSE(put(assembly, 300, payload));
  EXPECT_FALSE(assembly.PutBlock(513, payload.data() + 513 * 1024, 1024));
  for (int64_t block = 0; block < 256; block += 2)
    put(assembly, block, payload);
  EXPECT_FALSE(put(assembly, 0, payload));  // put before
  EXPECT_FALSE(assembly.known(0));
  // What is still missing: every other block of segment 0, and segment 2.
  const std::vector<BlockRun> missing = assembly.MissingBlocks();
  ASSERT_EQ(missing.size(), 129u);
  EXPECT_EQ(missing.front(), (BlockRun{1, 1}));
  EXPECT_EQ(missing.back(), (BlockRun{512, 2}));
  for (int64_t block = 1; block < 256; block += 2)
    put(assembly, block, payload);
  EXPECT_TRUE(assembly.known(0));
  EXPECT_EQ(assembly.MissingBlocks(), (std::vector<BlockRun>{{512, 2}}));
  assembly.Put(top.records_offset(1), text.data() + top.records_offset(1),
               static_cast<size_t>(top.records_length(1)));
  EXPECT_TRUE(put(assembly, 512, payload));
  EXPECT_TRUE(put(assembly, 513, payload));
  ASSERT_TRUE(assembly.complete());
  EXPECT_FALSE(assembly.refused());
  EXPECT_EQ(assembly.text(), text);

  // A block of other bytes: its segment does not match its record.
  testing::Bytes other = payload;
  other[512 * 1024 + 7] ^= 1;
  IndexAssembly refusing(TopOf(index), text);
  refusing.MakeFromBlocks(2);
  put(refusing, 512, other);
  EXPECT_FALSE(refusing.refused());
  put(refusing, 513, other);
  EXPECT_TRUE(refusing.refused());
  EXPECT_FALSE(refusing.known(2));
}

}  // namespace
}  // namespace tarvolen
