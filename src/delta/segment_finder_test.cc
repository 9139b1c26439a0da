#include "delta/segment_finder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/archive_name.h"
#include "archive/secure_file_writer.h"
#include "delta/segmented_index.h"
#include "tests/support/block_data.h"
#include "tests/support/fakes.h"

namespace tarvolen {
namespace {

using testing::Bytes;
using testing::FakeWorld;
using testing::IndexOf;
using testing::Join;
using testing::RandomBytes;
using testing::Slice;

constexpr char kUpdate[] = "Data\\Core.qar";
constexpr size_t kSegment = 256 * 1024;

// The old copy is a real encrypted file; the new archive is given by its
// payload, whose version 2 index the assembly puts together.
class FindSegmentsTest : public ::testing::Test {
 protected:
  void WriteOld(const Bytes& payload) {
    old_ = payload;
    SecureFileWriter writer(*world_.files, ArchiveKey(kUpdate).c_str());
    ASSERT_TRUE(writer.Open("old.qar"));
    ASSERT_TRUE(writer.Write(payload.data(), payload.size()));
    ASSERT_TRUE(writer.Finish());
  }

  // Looks for the segments of `payload` in "old.qar"; returns a letter per
  // segment: K known, S seen (held in part), - neither.
  // With `kept`, the old copy's own payload: the segments it holds at
  // their places are taken from its records first, as a kept index gives
  // them, and named to the search.
  std::string Find(const Bytes& payload, SegmentSearch search,
                   const Bytes* kept = nullptr) {
    const BlockIndex index = IndexOf(payload);
    const std::string text = SegmentedIndexText(index);
    IndexAssembly assembly(TopOf(index), text);
    std::vector<bool> at_place;
    if (kept != nullptr)
      at_place = assembly.OfferAtPlace(IndexOf(*kept).blocks);
    PayloadReader reader(*world_.files, kUpdate);
    EXPECT_TRUE(reader.Open("old.qar"));
    std::vector<bool> seen;
    std::vector<SegmentPlace> taken;
    FindSegments(reader, search, assembly, &seen, at_place, &taken);
    EXPECT_EQ(seen.size(), assembly.top().segments.size());
    // Each segment taken is named once, with the old bytes it is.
    std::vector<bool> named(seen.size(), false);
    for (const SegmentPlace& place : taken) {
      if (place.segment >= named.size()) {
        ADD_FAILURE() << "no segment " << place.segment;
        continue;
      }
      EXPECT_FALSE(named[place.segment]) << place.segment;
      named[place.segment] = true;
      const size_t start = place.segment * kSegment;
      const size_t bytes = std::min(kSegment, payload.size() - start);
      if (static_cast<size_t>(place.at) + bytes > old_.size()) {
        ADD_FAILURE() << "past the old bytes: " << place.segment;
        continue;
      }
      EXPECT_EQ(Slice(old_, static_cast<size_t>(place.at), bytes),
                Slice(payload, start, bytes))
          << place.segment;
    }
    for (size_t s = 0; s < seen.size(); ++s) {
      EXPECT_EQ(named[s],
                assembly.known(s) && (at_place.empty() || !at_place[s]))
          << s;
    }
    std::string found;
    for (size_t s = 0; s < seen.size(); ++s) {
      found += assembly.known(s) ? 'K' : seen[s] ? 'S' : '-';
      if (!assembly.known(s)) continue;
      // A segment taken holds the new index's records.
      const IndexTop& top = assembly.top();
      EXPECT_EQ(
          assembly.text().substr(static_cast<size_t>(top.records_offset(s)),
                                 static_cast<size_t>(top.records_length(s))),
          text.substr(static_cast<size_t>(top.records_offset(s)),
                      static_cast<size_t>(top.records_length(s))))
          << s;
    }
    return found;
  }

  testing::ScopedTempDir dir_;
  FakeWorld world_;
  Bytes old_;
};

TEST_F(FindSegmentsTest, SegmentsAreFoundWhereverTheOldArchiveHoldsThem) {
  // Four whole segments and a fifth of three blocks, the last short.
  const Bytes old = RandomBytes(4 * kSegment + 3000, 1);
  const Bytes fresh = RandomBytes(3 * kSegment, 2);
  struct Case {
    const char* what;
    Bytes payload;
    const char* found;
  } cases[] = {
      {"the same", old, "KKKKK"},
      // Everything moved by 1500 bytes: the first segment's last block
      // is the old archive's.
      {"an entry inserted at the front", Join({Slice(fresh, 0, 1500), old}),
       "SKKKK"},
      // The first 700 bytes cut: every segment is old bytes, moved.
      {"moved by less than a block", Slice(old, 700, old.size() - 700),
       "KKKKK"},
      // A segment of new bytes in between: those after it moved by a
      // segment, and the new one is no copy's.
      {"a new segment inserted",
       Join({Slice(old, 0, kSegment), Slice(fresh, 0, kSegment),
             Slice(old, kSegment, old.size() - kSegment)}),
       "K-KKKK"},
      // An entry grown from 200 KiB to 600 KiB and a bit from 300 KiB on:
      // segment 1 begins with the old bytes, segment 2 is all new, 3 ends
      // with the old bytes after the entry, which moved.
      {"an entry grown",
       Join({Slice(old, 0, 300 * 1024), Slice(fresh, 0, 600 * 1024 + 700),
             Slice(old, 500 * 1024, old.size() - 500 * 1024)}),
       "KS-SKK"},
      {"nothing of the old", Slice(fresh, 0, 2 * kSegment), "--"},
  };
  WriteOld(old);
  for (const Case& c : cases) {
    EXPECT_EQ(Find(c.payload, SegmentSearch::kAnywhere), c.found) << c.what;
  }
}

TEST_F(FindSegmentsTest, AtPlaceTakesOnlyWhatStandsAtItsPlace) {
  const Bytes payload = RandomBytes(4 * kSegment + 3000, 3);
  // A download cut inside segment 2: segments 0 and 1 are whole, 2 begins.
  WriteOld(Slice(payload, 0, 2 * kSegment + 5000));
  EXPECT_EQ(Find(payload, SegmentSearch::kAtPlace), "KKS--");
  // Moved by a byte, nothing stands at its place but the short last
  // block, which is looked for at the end.
  WriteOld(Slice(payload, 1, payload.size() - 1));
  EXPECT_EQ(Find(payload, SegmentSearch::kAtPlace), "----S");
  EXPECT_EQ(Find(payload, SegmentSearch::kAnywhere), "SKKKK");
}

// The bytes of the segments at their places, which a kept index vouches
// for, are not searched, as those of the segments the search took at their
// places itself are not: a missing segment found only there is not found.
TEST_F(FindSegmentsTest, SegmentsAtTheirPlacesAreNotSearched) {
  const Bytes old = RandomBytes(3 * kSegment, 5);
  const Bytes fresh = RandomBytes(kSegment, 6);
  struct Case {
    const char* what;
    Bytes payload;
    const char* found;  // with the kept records or without
  } cases[] = {
      // Segment 2 is old segment 0 again, which stands at its place.
      {"a segment that repeats one at its place",
       Join({Slice(old, 0, 2 * kSegment), Slice(old, 0, kSegment)}), "KK-"},
      // Segment 1 is old segment 2, moved: still found beside them.
      {"a moved segment beside one at its place",
       Join({Slice(old, 0, kSegment), Slice(old, 2 * kSegment, kSegment),
             fresh}),
       "KK-"},
      {"nothing at its place", Slice(old, 700, old.size() - 700), "KKK"},
  };
  WriteOld(old);
  for (const Case& c : cases) {
    EXPECT_EQ(Find(c.payload, SegmentSearch::kAnywhere), c.found) << c.what;
    EXPECT_EQ(Find(c.payload, SegmentSearch::kAnywhere, &old), c.found)
        << c.what << ", with the kept records";
  }
}

// A segment whose first block the old archive holds, but not the rest as
// the new archive has it, is not taken: its records are fetched.
TEST_F(FindSegmentsTest, ASegmentIsTakenOnlyWhenAllItsRecordsMatch) {
  Bytes old = RandomBytes(2 * kSegment, 4);
  const Bytes payload = old;
  old[kSegment + 100 * 1024 + 5] ^= 1;  // in segment 1
  WriteOld(old);
  EXPECT_EQ(Find(payload, SegmentSearch::kAnywhere), "KS");
}

TEST(BlockSourcesTest, EachBlockOfATakenSegmentHasItsSource) {
  // Two segments and a third of 10 blocks; segments 0 and 2 taken.
  const std::vector<int64_t> sources =
      BlockSources({{2, 5000}, {0, 100}}, 2 * 256 + 10);
  ASSERT_EQ(sources.size(), 2u * 256 + 10);
  struct Case {
    size_t block;
    int64_t source;
  } cases[] = {
      {0, 100},    {255, 100 + 255 * 1024}, {256, -1}, {511, -1},
      {512, 5000}, {521, 5000 + 9 * 1024},
  };
  for (const Case& c : cases) EXPECT_EQ(sources[c.block], c.source) << c.block;
  EXPECT_EQ(BlockSources({}, 3), (std::vector<int64_t>{-1, -1, -1}));
}

}  // namespace
}  // namespace tarvolen
