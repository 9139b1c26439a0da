/*
 * Tests building, storing and comparing block indexes on small files. WriteEncrypted makes a file
 * from a chosen payload, and the index built from it is compared with values worked out from that
 * payload or from the file's bytes. Payloads start with the archive magic where the build must
 * succeed. Failing cases check the exact error text, so a reworded message must be changed here
 * too. The offsets rely on blocks of 1024 bytes behind a 24-byte checksum header.
 */
#include "delta/index_builder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/archive_name.h"
#include "archive/archive_writer.h"
#include "archive/secure_file_writer.h"
#include "delta/segmented_index.h"
#include "tests/support/fakes.h"

namespace tarvolen {
namespace {

using testing::FakeWorld;
using testing::ReadFileOrDie;
using testing::ScopedTempDir;
using testing::WriteFileOrDie;

constexpr char kUpdate[] = "Data\\Core.qar";

// The same seed gives the same bytes on each run, since the C++ standard fixes mt19937's sequence;
// the cast keeps the low 8 bits of a draw.
std::string RandomText(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

class IndexBuilderTest : public ::testing::Test {
 protected:
  // An encrypted file holding `payload`.
  void WriteEncrypted(const char* path, const std::string& payload,
                      const char* update = kUpdate) {
    SecureFileWriter writer(*world_.files, ArchiveKey(update).c_str());
    // A failed ASSERT_TRUE leaves this helper but not the test that called it, which goes on and
    // may report further failures.
    ASSERT_TRUE(writer.Open(path));
    ASSERT_TRUE(writer.Write(payload.data(), payload.size()));
    ASSERT_TRUE(writer.Finish());
  }

  ScopedTempDir dir_;
  FakeWorld world_;
};

TEST_F(IndexBuilderTest, IndexHoldsTheSumsOfThePlaintextBlocks) {
  const std::string payload = std::string(kArchiveMagic) + RandomText(3000, 1);
  WriteEncrypted("a.qar", payload);
  BlockIndex index;
  std::string error;
  // The name differs from kUpdate in case alone, so this also checks that both spellings give the
  // same key.
  ASSERT_TRUE(
      BuildBlockIndex(*world_.files, "a.qar", "DATA\\core.qar", &index, &error))
      << error;
  const std::string file = ReadFileOrDie("a.qar");
  EXPECT_EQ(index.archive_size, static_cast<int64_t>(file.size()));
  EXPECT_EQ(index.checksum_header, file.substr(0, 24));
  ASSERT_EQ(index.blocks.size(), 3u);  // 3008 bytes: 1024, 1024, 960
  for (size_t k = 0; k < 3; ++k) {
    const std::string block = payload.substr(k * 1024, 1024);
    EXPECT_EQ(
        index.blocks[k],
        ComputeBlockSums(reinterpret_cast<const unsigned char*>(block.data()),
                         block.size()))
        << k;
  }
  EXPECT_TRUE(
      IndexMatchesArchive(*world_.files, index, "a.qar", kUpdate, &error))
      << error;

  // Written and read back as a file.
  ASSERT_TRUE(
      WriteBlockIndexFile(*world_.files, "a.qar.blocks", index, &error));
  // The file was written without a version argument, hence as kV1, so this round trip covers that
  // version.
  BlockIndex read;
  ASSERT_TRUE(ReadBlockIndexFile(*world_.files, "a.qar.blocks", &read, &error))
      << error;
  EXPECT_EQ(read, index);
}

TEST_F(IndexBuilderTest, BuildsTheIndexOfAWrittenArchive) {
  ASSERT_TRUE(
      WriteArchive(*world_.files, "w.qar", kUpdate,
                   {{"a.txt", RandomText(5000, 2), EntryMethod::kRaw}}));
  BlockIndex index;
  std::string error;
  // Success alone shows that the writer's output has a matching checksum header and begins with
  // the magic.
  ASSERT_TRUE(BuildBlockIndex(*world_.files, "w.qar", kUpdate, &index, &error))
      << error;
  EXPECT_EQ(index.checksum_header, ReadFileOrDie("w.qar").substr(0, 24));
}

TEST_F(IndexBuilderTest, RefusesWhatIsNoArchiveOfThatName) {
  const std::string payload = std::string(kArchiveMagic) + RandomText(2000, 3);
  WriteEncrypted("good.qar", payload);
  std::string tampered = ReadFileOrDie("good.qar");
  // File offset 1500 is payload byte 1476, in block 1, so the magic in block 0 stays intact and
  // the checksum is what fails.
  tampered[1500] ^= 1;
  WriteFileOrDie("tampered.qar", tampered);
  WriteFileOrDie("short.qar", std::string(23, '0'));
  WriteEncrypted("plain.qar", RandomText(2000, 4));  // no magic
  // In the first row the checksum matches, since it covers encrypted bytes, and the wrong key
  // shows at the magic. The second row has the right key but a payload without the magic.
  struct Case {
    const char* path;
    const char* update;
    const char* error;
  } cases[] = {
      {"good.qar", "data\\other.qar", "does not decrypt under the update name"},
      {"plain.qar", kUpdate, "does not decrypt under the update name"},
      {"tampered.qar", kUpdate,
       "its checksum header does not match its contents"},
      {"short.qar", kUpdate, "is no archive: shorter than its checksum header"},
      {"missing.qar", kUpdate, "cannot be read"},
  };
  for (const Case& c : cases) {
    BlockIndex index;
    std::string error;
    EXPECT_FALSE(
        BuildBlockIndex(*world_.files, c.path, c.update, &index, &error))
        << c.path;
    EXPECT_EQ(error, c.error) << c.path;
  }
}

TEST_F(IndexBuilderTest, IndexMatchesArchiveNamesTheFirstDifference) {
  const std::string payload = std::string(kArchiveMagic) + RandomText(4000, 5);
  WriteEncrypted("a.qar", payload);
  std::string changed = payload;
  changed[2500] ^= 1;  // block 2
  // The size stays 4032 (24 + 8 + 4000), so the comparison with this file gets past archive-size
  // and stops at the checksum.
  WriteEncrypted("b.qar", changed);
  WriteEncrypted("c.qar", payload + "x");
  BlockIndex index;
  std::string error;
  ASSERT_TRUE(BuildBlockIndex(*world_.files, "a.qar", kUpdate, &index, &error));
  BlockIndex changed_index;
  ASSERT_TRUE(
      BuildBlockIndex(*world_.files, "b.qar", kUpdate, &changed_index, &error));
  EXPECT_FALSE(
      IndexMatchesArchive(*world_.files, index, "c.qar", kUpdate, &error));
  EXPECT_EQ(error, "archive-size 4032, the archive has 4033 bytes");
  EXPECT_FALSE(
      IndexMatchesArchive(*world_.files, index, "b.qar", kUpdate, &error));
  EXPECT_EQ(error, "checksum " + index.checksum_header + ", the archive has " +
                       changed_index.checksum_header);
  // Takes over the checksum of b.qar to get past that comparison and reach the blocks.
  index.checksum_header = changed_index.checksum_header;
  EXPECT_FALSE(
      IndexMatchesArchive(*world_.files, index, "b.qar", kUpdate, &error));
  EXPECT_EQ(error, "block 2 differs");
  // BuildBlockIndex refuses the archive under this name, and its error comes through unchanged.
  EXPECT_FALSE(IndexMatchesArchive(*world_.files, index, "b.qar", "x", &error));
  EXPECT_EQ(error, "does not decrypt under the update name");
}

TEST_F(IndexBuilderTest, ReadingAnIndexFileStopsPastTheLargestIndex) {
  const int64_t limit = SegmentedIndexFileSize(kArchiveFileSizeLimit - 1);
  // One byte over the limit is the smallest size refused; the size error shows that the contents
  // were not parsed.
  testing::GrowFileOrDie("huge.blocks", limit + 1);
  BlockIndex index;
  std::string error;
  EXPECT_FALSE(
      ReadBlockIndexFile(*world_.files, "huge.blocks", &index, &error));
  EXPECT_EQ(error, "larger than " + std::to_string(limit) + " bytes");
  EXPECT_FALSE(
      ReadBlockIndexFile(*world_.files, "missing.blocks", &index, &error));
  EXPECT_EQ(error, "cannot be read");
}

}  // namespace
}  // namespace tarvolen
