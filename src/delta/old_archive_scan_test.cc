#include "delta/old_archive_scan.h"

#include <gtest/gtest.h>

#include <algorithm>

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

constexpr char kUpdate[] = "Data\\Core.qar";
// Small pieces, so that a few blocks straddle them.
constexpr size_t kPiece = 4 * 1024;

class FileWriter final : public BlockWriter {
 public:
  void WriteAt(int64_t offset, const char* data, size_t size) override {
    const size_t end = static_cast<size_t>(offset) + size;
    if (file.size() < end) file.resize(end, '\0');
    file.replace(static_cast<size_t>(offset), size, data, size);
  }

  std::string file;
};

// The old archive is a real encrypted file in a temporary folder; the new
// one is given by its payload, of which the scan must rebuild the stored
// bytes of every block it finds.
class FindBlocksInTest : public ::testing::Test {
 protected:
  FindBlocksInTest() : cipher_(ArchiveKey(kUpdate).c_str()) {}

  void WriteOld(const Bytes& payload) {
    SecureFileWriter writer(*world_.files, ArchiveKey(kUpdate).c_str());
    ASSERT_TRUE(writer.Open("old.qar"));
    ASSERT_TRUE(writer.Write(payload.data(), payload.size()));
    ASSERT_TRUE(writer.Finish());
  }

  // Scans "old.qar" for the blocks of `payload`; returns which it found,
  // each checked to be the new archive's stored bytes.
  // With `kept`, the old archive's index, as the patch of an archive whose
  // index the launcher kept.
  // With `sources`, the known sources of the blocks (FindBlocksIn's).
  std::vector<bool> Scan(const Bytes& payload, size_t piece = kPiece,
                         const BlockIndex* kept = nullptr,
                         const std::vector<int64_t>* sources = nullptr) {
    const BlockIndex index = IndexOf(payload);
    FileWriter writer;
    PatchedFile patched(index, cipher_, writer);
    FindBlocksIn(*world_.files, "old.qar", kUpdate, cipher_, index, kept,
                 patched, piece, sources);
    std::vector<bool> found;
    for (size_t k = 0; k < index.blocks.size(); ++k) {
      found.push_back(patched.in_place(static_cast<int64_t>(k)));
      if (!found.back()) continue;
      const size_t size = index.block_size(k);
      Bytes stored = Slice(payload, k * 1024, size);
      cipher_.EncryptBlock(stored.data(), size);
      EXPECT_EQ(
          writer.file.substr(static_cast<size_t>(index.file_offset(k)), size),
          std::string(stored.begin(), stored.end()))
          << "block " << k;
    }
    return found;
  }

  ScopedTempDir dir_;
  FakeWorld world_;
  PayloadCipher cipher_;
};

std::vector<bool> All(size_t count, bool value) {
  return std::vector<bool>(count, value);
}

TEST_F(FindBlocksInTest, FindsBlocksAtTheirOwnPlaceAndMoved) {
  // 13 blocks, the last of 300 bytes, over four pieces.
  const Bytes payload = RandomBytes(12 * 1024 + 300, 1);
  struct Case {
    const char* name;
    Bytes old_payload;
    std::vector<bool> found;
  };
  std::vector<bool> but_5 = All(13, true);
  but_5[5] = false;
  const Case cases[] = {
      {"the same payload", payload, All(13, true)},
      // Every block moved by less than a block: the matcher looks at every
      // old block, across the pieces, and the short last block too.
      {"7 bytes in front", Join({RandomBytes(7, 2), payload}), All(13, true)},
      // Blocks 0..4 at their place, the rest moved by a block and a bit,
      // block 5 changed.
      {"block 5 changed, 1100 bytes after it",
       Join({Slice(payload, 0, 5 * 1024), RandomBytes(1024 + 1100, 3),
             Slice(payload, 6 * 1024, 6 * 1024 + 300)}),
       but_5},
      // The new payload moved to the end of a longer old one.
      {"behind 5 blocks and 513 bytes",
       Join({RandomBytes(5 * 1024 + 513, 4), payload}), All(13, true)},
      {"nothing in common", RandomBytes(12 * 1024 + 300, 5), All(13, false)},
  };
  for (const Case& c : cases) {
    WriteOld(c.old_payload);
    EXPECT_EQ(Scan(payload), c.found) << c.name;
  }
}

TEST_F(FindBlocksInTest, AShortLastBlockIsFoundAtItsPlaceAndMoved) {
  const Bytes payload = RandomBytes(4 * 1024 + 10, 6);
  // The old archive's block 4 is full and begins with the new short block.
  WriteOld(Join({payload, RandomBytes(2000, 7)}));
  EXPECT_EQ(Scan(payload), All(5, true));
  // Only the short block's bytes, in the middle of a block of another piece.
  WriteOld(Join({RandomBytes(kPiece + 100, 8), Slice(payload, 4096, 10),
                 RandomBytes(3000, 9)}));
  EXPECT_EQ(Scan(payload),
            (std::vector<bool>{false, false, false, false, true}));
}

TEST_F(FindBlocksInTest, BlocksStraddlingPiecesAreReadAgain) {
  // Every new block straddles a seam of the old archive's pieces: they are
  // found in no piece whole, and read again after the scan.
  const Bytes payload = RandomBytes(8 * 1024, 10);
  // New block k from payload offset k * kPiece + 3584 on, across the seam
  // (k + 1) * kPiece.
  Bytes old_payload = RandomBytes(512, 11);
  for (size_t k = 0; k < 8; ++k) {
    old_payload = Join({old_payload, RandomBytes(kPiece - 1024, 12 + k),
                        Slice(payload, k * 1024, 1024)});
  }
  WriteOld(old_payload);
  EXPECT_EQ(Scan(payload), All(8, true));
}

// With the old archive's kept index, what stands at its own place is known
// from the records, and everything else is found as without it.
TEST_F(FindBlocksInTest, AKeptIndexFindsWhatTheScanFinds) {
  // 13 blocks, the last of 300 bytes, over four pieces.
  const Bytes payload = RandomBytes(12 * 1024 + 300, 40);
  std::vector<bool> but_5 = All(13, true);
  but_5[5] = false;
  struct Case {
    const char* name;
    Bytes old_payload;
    std::vector<bool> found;
  } cases[] = {
      {"the same payload", payload, All(13, true)},
      // Blocks 0..4 at their place, block 5 changed, the rest moved by 7
      // bytes: found by the matcher next to the blocks the records vouch
      // for.
      {"block 5 changed, 7 bytes after it",
       Join({Slice(payload, 0, 5 * 1024), RandomBytes(1024 + 7, 41),
             Slice(payload, 6 * 1024, 6 * 1024 + 300)}),
       but_5},
      // Every block at its place but moved into a neighbour's: none by the
      // records.
      {"7 bytes in front", Join({RandomBytes(7, 42), payload}), All(13, true)},
      // The old archive's last block full where the new one's is short:
      // the records differ, the bytes are found at their place.
      {"a longer old payload", Join({payload, RandomBytes(2000, 43)}),
       All(13, true)},
      {"nothing in common", RandomBytes(12 * 1024 + 300, 44), All(13, false)},
  };
  for (const Case& c : cases) {
    WriteOld(c.old_payload);
    const BlockIndex kept = IndexOf(c.old_payload);
    EXPECT_EQ(Scan(payload, kPiece, &kept), c.found) << c.name;
  }
}

// A block the kept index vouches for at its place is copied as stored
// without being decrypted: so a kept index must describe the old archive
// (ReadKeptIndex sees to it).
TEST_F(FindBlocksInTest, BlocksTheKeptIndexVouchesForAreCopiedUnread) {
  const Bytes payload = RandomBytes(6 * 1024, 50);
  // Block 2 of the old archive is other bytes than its record says.
  const Bytes old_payload =
      Join({Slice(payload, 0, 2 * 1024), RandomBytes(1024, 51),
            Slice(payload, 3 * 1024, 3 * 1024)});
  WriteOld(old_payload);
  const BlockIndex index = IndexOf(payload);
  FileWriter writer;
  PatchedFile patched(index, cipher_, writer);
  FindBlocksIn(*world_.files, "old.qar", kUpdate, cipher_, index, &index,
               patched, kPiece);
  EXPECT_TRUE(patched.complete());
  Bytes stored = Slice(old_payload, 2 * 1024, 1024);
  cipher_.EncryptBlock(stored.data(), stored.size());
  EXPECT_EQ(writer.file.substr(static_cast<size_t>(index.file_offset(2)), 1024),
            std::string(stored.begin(), stored.end()));
}

// The payload offsets of `count` blocks that follow each other in the old
// payload from `at` on, and -1 for `unknown` blocks after them.
std::vector<int64_t> SourceRun(int64_t at, size_t count, size_t unknown = 0) {
  std::vector<int64_t> sources;
  for (size_t k = 0; k < count; ++k) {
    sources.push_back(at + static_cast<int64_t>(k) * 1024);
  }
  sources.resize(count + unknown, -1);
  return sources;
}

// Blocks whose sources are known are taken from there, across the seams
// of pieces too, with the kept index or without.
TEST_F(FindBlocksInTest, BlocksOfKnownSourcesAreTaken) {
  // 13 blocks, the last of 300 bytes, over four pieces.
  const Bytes payload = RandomBytes(12 * 1024 + 300, 60);
  struct Case {
    const char* name;
    Bytes old_payload;
    std::vector<int64_t> sources;
  } cases[] = {
      {"all moved by 7 bytes", Join({RandomBytes(7, 61), payload}),
       SourceRun(7, 13)},
      // The known ones beside blocks found at their place and moved.
      {"the second half moved by 2000 bytes",
       Join({Slice(payload, 0, 6 * 1024), RandomBytes(2000, 62),
             Slice(payload, 6 * 1024, 6 * 1024 + 300)}),
       [] {
         std::vector<int64_t> sources(6, -1);
         for (int64_t at : SourceRun(6 * 1024 + 2000, 7)) sources.push_back(at);
         return sources;
       }()},
  };
  for (const Case& c : cases) {
    WriteOld(c.old_payload);
    const BlockIndex kept = IndexOf(c.old_payload);
    EXPECT_EQ(Scan(payload, kPiece, nullptr, &c.sources), All(13, true))
        << c.name;
    EXPECT_EQ(Scan(payload, kPiece, &kept, &c.sources), All(13, true))
        << c.name << ", with the kept index";
  }
}

// A known source is taken as it stands, unhashed: the index it was found
// for is checked as a whole before it is trusted.
TEST_F(FindBlocksInTest, KnownSourcesAreTakenUnchecked) {
  const Bytes payload = RandomBytes(6 * 1024, 63);
  // The old bytes of block 2 are others than the block's.
  Bytes old_payload = Join({RandomBytes(7, 64), payload});
  const Bytes other = RandomBytes(1024, 65);
  std::copy(other.begin(), other.end(), old_payload.begin() + 7 + 2 * 1024);
  WriteOld(old_payload);
  const std::vector<int64_t> sources = SourceRun(7, 6);
  const BlockIndex index = IndexOf(payload);
  FileWriter writer;
  PatchedFile patched(index, cipher_, writer);
  FindBlocksIn(*world_.files, "old.qar", kUpdate, cipher_, index, nullptr,
               patched, kPiece, &sources);
  EXPECT_TRUE(patched.complete());
  Bytes stored = other;
  cipher_.EncryptBlock(stored.data(), stored.size());
  EXPECT_EQ(writer.file.substr(static_cast<size_t>(index.file_offset(2)), 1024),
            std::string(stored.begin(), stored.end()));
}

// The old blocks that known sources cover whole are not looked at, as
// those at their own place are not: a block found only inside them is not
// found.
TEST_F(FindBlocksInTest, OldBlocksOfKnownSourcesAreNotLookedAt) {
  const Bytes first = RandomBytes(11 * 1024, 66);
  // New block 11 repeats block 5, whose old bytes lie inside the run.
  const Bytes payload = Join({first, Slice(first, 5 * 1024, 1024)});
  WriteOld(Join({RandomBytes(7, 67), first, RandomBytes(3000, 68)}));
  const std::vector<int64_t> sources = SourceRun(7, 11, 1);
  std::vector<bool> but_11 = All(12, true);
  but_11[11] = false;
  EXPECT_EQ(Scan(payload), All(12, true));
  EXPECT_EQ(Scan(payload, kPiece, nullptr, &sources), but_11);
}

TEST_F(FindBlocksInTest, AMissingOrShortOldArchiveFindsNothing) {
  const Bytes payload = RandomBytes(3 * 1024, 30);
  EXPECT_EQ(Scan(payload), All(3, false));            // no old.qar
  testing::WriteFileOrDie("old.qar", "00000000000");  // shorter than a header
  EXPECT_EQ(Scan(payload), All(3, false));
}

}  // namespace
}  // namespace tarvolen
