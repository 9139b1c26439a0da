/*
 * Checks that a kept index comes back equal to the one put in, and that it is refused once it and
 * the archive no longer belong together. The fixture writes a real encrypted archive and works out
 * the expected index from the plaintext payload. The tests then keep an index, in some cases
 * disturb one of the two files, and read it back through ReadKeptIndex.
 */
#include "delta/kept_index.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "archive/archive_name.h"
#include "archive/secure_file_writer.h"
#include "delta/index_builder.h"
#include "tests/support/block_data.h"
#include "tests/support/fakes.h"

namespace tarvolen {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::FakeWorld;
using testing::IndexOf;
using testing::RandomBytes;
using testing::ReadFileOrDie;
using testing::ScopedTempDir;
using testing::WriteFileOrDie;

// Keys both the writer and KeepBuiltIndex; they must agree for the built sums to match those of
// the payload.
constexpr char kUpdate[] = "Data\\Core.qar";
constexpr char kArchive[] = "core.qar";

class KeptIndexTest : public ::testing::Test {
 protected:
  // Writes the archive of `payload` and returns its index.
  BlockIndex WriteArchive(const Bytes& payload) {
    SecureFileWriter writer(*world_.files, ArchiveKey(kUpdate).c_str());
    EXPECT_TRUE(writer.Open(kArchive));
    EXPECT_TRUE(writer.Write(payload.data(), payload.size()));
    EXPECT_TRUE(writer.Finish());
    BlockIndex index = IndexOf(payload);
    // The header is taken from the finished file, because ReadKeptIndex compares it with the
    // archive's first 24 bytes.
    index.checksum_header = ReadFileOrDie(kArchive).substr(0, 24);
    return index;
  }

  bool Read(BlockIndex* index) {
    return ReadKeptIndex(*world_.files, kArchive, index);
  }

  ScopedTempDir dir_;
  FakeWorld world_;
};

TEST_F(KeptIndexTest, AnIndexOfEitherVersionIsKeptWhileTheArchiveStands) {
  const BlockIndex index = WriteArchive(RandomBytes(70 * 1024 + 5, 1));
  // The second round replaces the index kept by the first, with the archive left as it is.
  for (const IndexVersion version : {IndexVersion::kV1, IndexVersion::kV2}) {
    std::string error;
    ASSERT_TRUE(WriteBlockIndexFile(*world_.files, "new.blocks", index, &error,
                                    version));
    ASSERT_TRUE(KeepIndexFile(*world_.files, kArchive, "new.blocks"));
    BlockIndex kept;
    ASSERT_TRUE(Read(&kept));
    EXPECT_EQ(kept, index);
  }
}

TEST_F(KeptIndexTest, BuiltFromTheArchiveItIsTheArchivesIndex) {
  // More than one piece of the build, the last block short.
  const BlockIndex index = WriteArchive(RandomBytes((5 << 20) + 700, 2));
  // The expected index was made from the plaintext, so equality also shows that the blocks were
  // decrypted before they were summed.
  ASSERT_TRUE(KeepBuiltIndex(*world_.files, kArchive, kUpdate));
  BlockIndex kept;
  ASSERT_TRUE(Read(&kept));
  EXPECT_EQ(kept, index);
}

// A kept index is taken only for the very archive it was kept with.
TEST_F(KeptIndexTest, AKeptIndexOfAnotherArchiveIsNotTaken) {
  const Bytes payload = RandomBytes(10 * 1024, 3);
  struct Case {
    const char* name;
    void (*after)(const std::string& kept_text);  // what happens then
  } cases[] = {
      {"the archive touched since",
       [](const std::string&) {
         // The contents stay the same, so only the comparison of times can refuse this one.
         fs::last_write_time(
             kArchive, fs::last_write_time(kArchive) + std::chrono::seconds(2));
       }},
      {"the archive gone", [](const std::string&) { fs::remove(kArchive); }},
      {"no kept index",
       [](const std::string&) { fs::remove(std::string(kArchive) + ".kept"); }},
      {"another first line",
       [](const std::string& text) {
         // Only the last character of the format line changes. Writing the file again makes it
         // newer than the archive, so the refusal has to come from parsing.
         std::string other = text;
         other[other.find('\n') - 1] = '3';
         WriteFileOrDie(std::string(kArchive) + ".kept", other);
       }},
      {"the kept index older than the archive",
       [](const std::string&) {
         // The same order of times as in the first case, reached by moving the other file's stamp.
         fs::last_write_time(
             std::string(kArchive) + ".kept",
             fs::last_write_time(kArchive) - std::chrono::seconds(2));
       }},
      {"records cut short",
       [](const std::string& text) {
         // One missing byte at the end is enough for the index to be refused.
         WriteFileOrDie(std::string(kArchive) + ".kept",
                        text.substr(0, text.size() - 1));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are written afresh for each case, so the damage done by one does not carry over
    // to the next.
    const BlockIndex index = WriteArchive(payload);
    ASSERT_TRUE(KeepIndex(*world_.files, kArchive, index));
    c.after(ReadFileOrDie(std::string(kArchive) + ".kept"));
    BlockIndex kept;
    EXPECT_FALSE(Read(&kept));
  }
}

// The stamp alone does not vouch for it: the index must be of an archive of
// this size and checksum header.
TEST_F(KeptIndexTest, AnIndexOfAnotherSizeOrHeaderIsNotTaken) {
  const BlockIndex index = WriteArchive(RandomBytes(10 * 1024, 4));
  BlockIndex other_header = index;
  // Swaps one upper-case hex digit for another, so the header keeps its form and differs only in
  // value.
  other_header.checksum_header[0] =
      other_header.checksum_header[0] == 'A' ? 'B' : 'A';
  // This payload is 1024 bytes longer than the archive's.
  const BlockIndex other_size = IndexOf(RandomBytes(11 * 1024, 5));
  for (const BlockIndex& other : {other_header, other_size}) {
    // KeepIndex does not compare the index with the archive, so the wrong one is written and gets
    // a fresh stamp; the refusal is left to the read.
    ASSERT_TRUE(KeepIndex(*world_.files, kArchive, other));
    BlockIndex kept;
    EXPECT_FALSE(Read(&kept));
  }
}

}  // namespace
}  // namespace tarvolen
