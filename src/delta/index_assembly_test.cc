#include "delta/index_assembly.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_format.h"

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

class IndexAssemblyTest : public testing::Test {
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
    assembly.OfferAtPlace(c.old);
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

}  // namespace
}  // namespace tarvolen
