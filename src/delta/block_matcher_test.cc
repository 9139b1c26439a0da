#include "delta/block_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_name.h"
#include "archive/secure_file_writer.h"
#include "tests/support/block_data.h"
#include "tests/support/fakes.h"

namespace tarvolen {
namespace {

using testing::Bytes;
using testing::FakeWorld;
using testing::IndexOf;
using testing::Join;
using testing::RandomBytes;
using testing::ScopedTempDir;
using testing::Slice;

// Scans `sources` in order, each fed in pieces of `piece` bytes.
std::vector<BlockMatch> Match(const BlockIndex& index,
                              const std::vector<Bytes>& sources,
                              size_t piece = 65536) {
  BlockMatcher matcher(index);
  for (size_t s = 0; s < sources.size(); ++s) {
    matcher.BeginSource(static_cast<int>(s));
    for (size_t at = 0; at < sources[s].size(); at += piece) {
      matcher.Feed(sources[s].data() + at,
                   std::min(piece, sources[s].size() - at));
    }
    matcher.EndSource();
  }
  return matcher.matches();
}

// Every found block's bytes lie where its match says.
void ExpectMatchesHold(const Bytes& payload, const std::vector<Bytes>& sources,
                       const std::vector<BlockMatch>& matches) {
  for (size_t k = 0; k < matches.size(); ++k) {
    if (!matches[k].found()) continue;
    size_t size = std::min<size_t>(1024, payload.size() - k * 1024);
    const Bytes& source = sources[matches[k].source];
    ASSERT_LE(matches[k].offset + size, source.size());
    EXPECT_EQ(Slice(source, matches[k].offset, size),
              Slice(payload, k * 1024, size))
        << "block " << k;
  }
}

std::vector<bool> FoundFlags(const std::vector<BlockMatch>& matches) {
  std::vector<bool> flags;
  for (const BlockMatch& match : matches) flags.push_back(match.found());
  return flags;
}

TEST(BlockMatcherTest, FindsMovedAndInsertedContentAtAnyOffset) {
  const Bytes a = RandomBytes(5000, 1), b = RandomBytes(4096, 2),
              c = RandomBytes(3000, 3), fresh = RandomBytes(37, 4);
  const Bytes old_payload = Join({a, b, c});
  // Something inserted at the front, and b moved behind c.
  const Bytes new_payload = Join({fresh, a, c, b});
  const BlockIndex index = IndexOf(new_payload);
  ASSERT_EQ(index.blocks.size(), 12u);  // 12133 bytes
  for (size_t piece : {size_t{1}, size_t{1000}, size_t{1025}, size_t{65536}}) {
    const std::vector<BlockMatch> matches = Match(index, {old_payload}, piece);
    ExpectMatchesHold(new_payload, {old_payload}, matches);
    // Block 0 holds the new bytes; blocks 4, 7 and 8 straddle the seams of
    // a|c and c|b; blocks 1..3 are inside a, 5..6 inside c, 8..10 inside b,
    // and the short last block (869 bytes) is the end of b.
    EXPECT_EQ(FoundFlags(matches),
              (std::vector<bool>{false, true, true, true, false, true, true,
                                 false, true, true, true, true}))
        << "piece " << piece;
    EXPECT_EQ(matches[1].offset, 1024 - 37);
    EXPECT_EQ(matches[11].offset, 5000 + 4096 - 869);
  }
}

// An edit of the old payload: `inserted` new bytes at `at`, or `removed`
// bytes from `at` on. Every block of the new payload that does not overlap
// the edit is found exactly where it moved, however the old payload is fed;
// the blocks that do are not found.
struct EditCase {
  size_t at;
  size_t inserted;
  size_t removed;
};

class BlockMatcherEditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(BlockMatcherEditTest, EveryBlockBesideTheEditIsFoundWhereItMoved) {
  const EditCase edit = GetParam();
  const Bytes old_payload = RandomBytes(40 * 1024 + 300, 20);
  const Bytes new_payload =
      Join({Slice(old_payload, 0, edit.at), RandomBytes(edit.inserted, 21),
            Slice(old_payload, edit.at + edit.removed,
                  old_payload.size() - edit.at - edit.removed)});
  const BlockIndex index = IndexOf(new_payload);
  // The old offset of each block of the new payload, or -1.
  std::vector<int64_t> expected;
  for (size_t start = 0; start < new_payload.size(); start += 1024) {
    const size_t size = std::min<size_t>(1024, new_payload.size() - start);
    if (start + size <= edit.at) {
      expected.push_back(static_cast<int64_t>(start));
    } else if (start >= edit.at + edit.inserted) {
      expected.push_back(
          static_cast<int64_t>(start - edit.inserted + edit.removed));
    } else {
      expected.push_back(-1);
    }
  }
  for (size_t piece : {size_t{1}, size_t{700}, size_t{1024}, size_t{1025},
                       size_t{3000}, size_t{65536}}) {
    const std::vector<BlockMatch> matches = Match(index, {old_payload}, piece);
    for (size_t k = 0; k < matches.size(); ++k) {
      EXPECT_EQ(matches[k].found() ? matches[k].offset : -1, expected[k])
          << "block " << k << ", piece " << piece;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    InsertedOrRemoved, BlockMatcherEditTest,
    ::testing::Values(EditCase{0, 1, 0}, EditCase{0, 7, 0},
                      EditCase{0, 1023, 0}, EditCase{0, 1024, 0},
                      EditCase{0, 1025, 0}, EditCase{5000, 3, 0},
                      EditCase{5000, 512, 0}, EditCase{5000, 0, 1},
                      EditCase{5000, 0, 700}, EditCase{5000, 0, 1024},
                      EditCase{5000, 0, 2047}, EditCase{20480, 9, 0},
                      EditCase{20480, 0, 9}));

TEST(BlockMatcherTest, WeakCollisionsFailingTheStrongHashAreNotTaken) {
  Bytes block = RandomBytes(1024, 5);
  block[100] = block[601] = 10;
  block[101] = block[600] = 20;
  // +1 at i, -1 at i + 1, -1 at j, +1 at j + 1 keeps both rsync sums.
  Bytes twin = block;
  twin[100] += 1;
  twin[101] -= 1;
  twin[600] -= 1;
  twin[601] += 1;
  ASSERT_NE(twin, block);
  ASSERT_EQ(WeakChecksum(twin.data(), 1024), WeakChecksum(block.data(), 1024));
  const BlockIndex index = IndexOf(block);
  EXPECT_FALSE(Match(index, {twin})[0].found());
  EXPECT_TRUE(
      Match(index, {Join({RandomBytes(3, 6), twin, block})})[0].found());
}

TEST(BlockMatcherTest, SeveralSourcesFillOneResultButNoMatchSpansTwo) {
  const Bytes payload = RandomBytes(4 * 1024, 7);
  const BlockIndex index = IndexOf(payload);
  // Source 0 holds the first 1.5 blocks, source 1 the rest and block 0
  // again: block 1 would need both sources.
  const Bytes first = Slice(payload, 0, 1536);
  const Bytes second =
      Join({Slice(payload, 1536, 4096 - 1536), Slice(payload, 0, 1024)});
  const std::vector<BlockMatch> matches = Match(index, {first, second});
  ExpectMatchesHold(payload, {first, second}, matches);
  EXPECT_EQ(FoundFlags(matches), (std::vector<bool>{true, false, true, true}));
  EXPECT_EQ(matches[0].source, 0);  // the first place found is kept
  EXPECT_EQ(matches[2].source, 1);
  EXPECT_EQ(matches[2].offset, 2048 - 1536);
}

TEST(BlockMatcherTest, RepeatedBlocksAreAllFound) {
  const Bytes zeros(3 * 1024 + 10, 0);
  const BlockIndex index = IndexOf(zeros);
  BlockMatcher matcher(index);
  const Bytes source = Join({RandomBytes(99, 8), Bytes(1024, 0)});
  matcher.BeginSource(0);
  matcher.Feed(source.data(), source.size());
  matcher.EndSource();
  EXPECT_EQ(FoundFlags(matcher.matches()),
            (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(matcher.found_blocks(), 4u);
  EXPECT_EQ(matcher.missing_bytes(), 0);
}

TEST(BlockMatcherTest,
     ARunOfRepeatedBlocksIsTakenAtOnceAndTheScanGoesOnPastIt) {
  const Bytes z = RandomBytes(1024, 30), y = RandomBytes(1024, 31),
              x = RandomBytes(1024, 32);
  // Four blocks z, then y, x, z again and a short last block that is the
  // first 500 bytes of z.
  const Bytes new_payload = Join({z, z, z, z, y, x, z, Slice(z, 0, 500)});
  const BlockIndex index = IndexOf(new_payload);
  // z twice in a row (the second one's blocks all found already, so the
  // scan rolls on through it), then y right behind it and x right behind y,
  // found after a jump past y.
  const Bytes old_payload = Join({RandomBytes(5, 33), z, z, y, x});
  for (size_t piece : {size_t{1}, size_t{1029}, size_t{65536}}) {
    const std::vector<BlockMatch> matches = Match(index, {old_payload}, piece);
    ExpectMatchesHold(new_payload, {old_payload}, matches);
    std::vector<int64_t> offsets;
    for (const BlockMatch& match : matches) offsets.push_back(match.offset);
    EXPECT_EQ(offsets, (std::vector<int64_t>{5, 5, 5, 5, 2053, 3077, 5, 5}))
        << "piece " << piece;
  }
}

TEST(BlockMatcherTest,
     AMatchEndingAtTheEndOfASourceLeavesTheNextSourceScanned) {
  const Bytes payload = RandomBytes(3 * 1024, 34);
  const BlockIndex index = IndexOf(payload);
  // Source 0 ends right after block 1 (its window taken at the very end,
  // the next one past it); source 1 holds block 2 at its start.
  const Bytes first = Join({RandomBytes(3, 35), Slice(payload, 0, 2048)});
  const Bytes second = Join({Slice(payload, 2048, 1024), RandomBytes(9, 36)});
  for (size_t piece : {size_t{1}, size_t{1027}, size_t{2051}}) {
    const std::vector<BlockMatch> matches =
        Match(index, {first, second}, piece);
    ExpectMatchesHold(payload, {first, second}, matches);
    EXPECT_EQ(matches[0].offset, 3) << "piece " << piece;
    EXPECT_EQ(matches[1].source, 0) << "piece " << piece;
    EXPECT_EQ(matches[1].offset, 1027) << "piece " << piece;
    EXPECT_EQ(matches[2].source, 1) << "piece " << piece;
    EXPECT_EQ(matches[2].offset, 0) << "piece " << piece;
  }
}

// Full blocks are looked for without overlap: a block whose bytes occur
// only inside the window just taken for another block is not found (and is
// fetched), unless another source holds it. The short last block is looked
// for at every offset.
TEST(BlockMatcherTest, AFullBlockOnlyInsideATakenWindowIsNotFound) {
  const Bytes old_payload = RandomBytes(3 * 1024, 37);
  for (size_t inside : {size_t{1}, size_t{512}, size_t{1023}}) {
    SCOPED_TRACE("at " + std::to_string(inside));
    // Block 0 is the old block 0, block 1 the 1024 bytes from `inside` on,
    // block 2 the next 1024 bytes, the short last block 100 bytes from
    // `inside` on.
    const Bytes new_payload =
        Join({Slice(old_payload, 0, 1024), Slice(old_payload, inside, 2048),
              Slice(old_payload, inside, 100)});
    const BlockIndex index = IndexOf(new_payload);
    const Bytes other = Slice(old_payload, inside, 1024);
    const std::vector<BlockMatch> matches = Match(index, {old_payload, other});
    ExpectMatchesHold(new_payload, {old_payload, other}, matches);
    EXPECT_EQ(matches[0].offset, 0);
    // Block 2 starts past block 0's window, and after it is taken the
    // window of block 1 is no more looked at in the old payload.
    EXPECT_EQ(matches[2].source, 0);
    EXPECT_EQ(matches[2].offset, static_cast<int64_t>(inside + 1024));
    EXPECT_EQ(matches[1].source, 1);
    EXPECT_EQ(matches[3].source, 0);
    EXPECT_EQ(matches[3].offset, static_cast<int64_t>(inside));
  }
}

TEST(BlockMatcherTest, BeforeAnySourceEveryByteIsMissing) {
  BlockIndex index = IndexOf(RandomBytes(6 * 1024 + 100, 9));
  BlockMatcher matcher(index);
  EXPECT_EQ(matcher.missing_bytes(), 6 * 1024 + 100);
}

class ScanArchivePayloadTest : public ::testing::Test {
 protected:
  void WriteEncrypted(const char* path, const Bytes& payload) {
    SecureFileWriter writer(*world_.files,
                            ArchiveKey("Data\\Core.qar").c_str());
    ASSERT_TRUE(writer.Open(path));
    ASSERT_TRUE(writer.Write(payload.data(), payload.size()));
    ASSERT_TRUE(writer.Finish());
  }

  ScopedTempDir dir_;
  FakeWorld world_;
};

TEST_F(ScanArchivePayloadTest, ScansTheDecryptedPayloadOfWholeAndPartialFiles) {
  const Bytes payload = RandomBytes(200000, 10);
  const BlockIndex index = IndexOf(payload);
  WriteEncrypted("old.qar",
                 Join({RandomBytes(500, 11), Slice(payload, 0, 100000)}));
  // An interrupted download: the header and the first 150000 payload bytes
  // (a partial block at the end).
  WriteEncrypted("full.qar", payload);
  std::string partial =
      testing::ReadFileOrDie("full.qar").substr(0, 24 + 150000);
  testing::WriteFileOrDie("TMPpartial.qar", partial);

  BlockMatcher matcher(index);
  ASSERT_TRUE(ScanArchivePayload(*world_.files, "old.qar", "data\\core.QAR", 0,
                                 &matcher));
  EXPECT_EQ(matcher.found_blocks(), 97u);  // 100000 / 1024, whole
  ASSERT_TRUE(ScanArchivePayload(*world_.files, "TMPpartial.qar",
                                 "data\\core.QAR", 1, &matcher));
  EXPECT_EQ(matcher.found_blocks(), 146u);  // 150000 / 1024
  EXPECT_EQ(matcher.matches()[97].source, 1);
  EXPECT_EQ(matcher.matches()[97].offset, 97 * 1024);
  EXPECT_EQ(matcher.matches()[0].offset, 500);
  EXPECT_FALSE(
      ScanArchivePayload(*world_.files, "missing.qar", "x", 2, &matcher));
}

}  // namespace
}  // namespace tarvolen
