/*
 * Tests the archive writer by writing files in a temporary directory and reading them back through
 * ArchiveReader. ReadBack verifies the checksum and then collects the entries, so the round-trip
 * tests cover the whole path from AddEntry or WriteArchive to extracted data. Others check which
 * method kAuto picks, the exact refusal texts, the foreseen sizes, the file size limit from both
 * sides and disk faults at chosen writes. Compressible and Random supply the same data on every
 * run, which keeps the compressed sizes repeatable.
 */
#include "archive/archive_writer.h"

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_reader.h"
#include "archive/archive_size.h"
#include "archive/checksum.h"
#include "tests/support/fakes.h"
#include "tests/support/faulty_files.h"

namespace tarvolen {
namespace {

using testing::FakeWorld;
using testing::FileExists;
using testing::ScopedTempDir;

// The string holds one backslash, as the expected error texts show. Writer and reader must use the
// same name, since it keys the encryption.
constexpr char kUpdateName[] = "Patch\\Level2.BIN";

// Reads an archive back into memory, with the stored method of each entry.
class CollectingReader final : public ArchiveReader {
 public:
  using ArchiveReader::ArchiveReader;

  struct Entry {
    std::string name, method, data;
    uint32_t stored_size = 0;
  };
  std::vector<Entry> entries;

  void BeginEntry(const char* name) override {
    entries.push_back({name, "", "", 0});
  }
  void WriteEntry(const unsigned char* bytes, int count) override {
    // assign replaces what was there, so this relies on an entry's data arriving in one call. The
    // method is copied here too, so an empty entry needs a call with a count of zero to have its
    // method checked.
    entries.back().data.assign(reinterpret_cast<const char*>(bytes), count);
    entries.back().method = entry_header().method;
    entries.back().stored_size = entry_header().stored_size;
  }
  void EndEntry() override {}
};

std::string Compressible(size_t size) {
  // The loop reaches or passes the size and the cut brings the text to exactly that many bytes;
  // the numbers stay below 97, so the text repeats heavily and packs well.
  std::string text;
  while (text.size() < size)
    text += "entry " + std::to_string(text.size() % 97) + ";";
  text.resize(size);
  return text;
}

std::string Random(size_t size) {
  std::mt19937 random(size);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

class ArchiveWriterTest : public ::testing::Test {
 protected:
  std::vector<CollectingReader::Entry> ReadBack(const char* path) {
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function returning
    // void. The entries are returned even when a check failed.
    EXPECT_TRUE(VerifyChecksumFile(*world_.files, path));
    CollectingReader reader(*world_.files, world_.reporter, path, kUpdateName);
    EXPECT_STREQ(reader.ExtractArchive(), nullptr);
    return reader.entries;
  }

  ScopedTempDir dir_;
  FakeWorld world_;
};

TEST_F(ArchiveWriterTest, EveryMethodRoundTrips) {
  // No data, a single byte, long text that packs well and noise that does not shrink.
  const std::string contents[] = {"", "x", Compressible(300000), Random(5000)};
  for (EntryMethod method : {EntryMethod::kRaw, EntryMethod::kZlib,
                             EntryMethod::kBzip, EntryMethod::kAuto}) {
    std::vector<ArchiveEntry> entries;
    for (size_t i = 0; i < std::size(contents); ++i) {
      entries.push_back({"dir/file" + std::to_string(i), contents[i], method});
    }
    std::string error;
    ASSERT_TRUE(
        WriteArchive(*world_.files, "a.qar", kUpdateName, entries, &error))
        << error;
    std::vector<CollectingReader::Entry> read = ReadBack("a.qar");
    ASSERT_EQ(read.size(), entries.size()) << EntryMethodText(method);
    for (size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i].name, entries[i].name);
      EXPECT_EQ(read[i].data, entries[i].data)
          << EntryMethodText(method) << " " << entries[i].name;
      if (method != EntryMethod::kAuto) {
        EXPECT_EQ(read[i].method, EntryMethodText(method));
      }
    }
  }
}

TEST_F(ArchiveWriterTest, AutoTakesTheSmallestRecord) {
  const std::string compressible = Compressible(300000);
  const std::string random = Random(5000);
  ArchiveWriter writer(*world_.files, kUpdateName);
  ASSERT_TRUE(writer.Open("a.qar"));
  ArchiveWriter::Stored stored[3];
  ASSERT_TRUE(writer.AddEntry("text", compressible.data(), compressible.size(),
                              EntryMethod::kAuto, &stored[0]));
  ASSERT_TRUE(writer.AddEntry("noise", random.data(), random.size(),
                              EntryMethod::kAuto, &stored[1]));
  ASSERT_TRUE(writer.AddEntry("tiny", "ab", 2, EntryMethod::kAuto, &stored[2]));
  ASSERT_TRUE(writer.Finish());

  EXPECT_NE(stored[0].method, EntryMethod::kRaw);
  EXPECT_LT(stored[0].size, compressible.size() / 10);
  // Noise does not shrink when packed, and the 8 bytes of unpacked size come on top, so raw wins
  // at 5000 bytes.
  EXPECT_EQ(stored[1].method, EntryMethod::kRaw);
  EXPECT_EQ(stored[1].size, random.size());
  EXPECT_EQ(stored[2].method, EntryMethod::kRaw);  // headers outweigh savings

  // Each pick is no larger than either alternative would have been.
  for (EntryMethod other : {EntryMethod::kZlib, EntryMethod::kBzip}) {
    ArchiveWriter alternative(*world_.files, kUpdateName);
    ASSERT_TRUE(alternative.Open("b.qar"));
    ArchiveWriter::Stored fixed;
    ASSERT_TRUE(alternative.AddEntry("text", compressible.data(),
                                     compressible.size(), other, &fixed));
    // Comparing the data sizes is enough, as both compressing methods add the same 148 bytes of
    // fields.
    EXPECT_LE(stored[0].size, fixed.size) << EntryMethodText(other);
  }
  std::vector<CollectingReader::Entry> read = ReadBack("a.qar");
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].method, EntryMethodText(stored[0].method));
  EXPECT_EQ(read[0].stored_size, stored[0].size);
  EXPECT_EQ(read[0].data, compressible);
}

TEST_F(ArchiveWriterTest, RefusesWhatTheFormatOrTheLauncherCannotTake) {
  // The size is that of the entry data. The name with a NUL is built with a length of 3, because
  // the literal alone would end at its NUL.
  struct Case {
    std::string name;
    size_t size;
    std::string error;
  } cases[] = {
      {"", 1, "an entry name is empty"},
      {std::string(129, 'n'), 1,
       "entry name longer than 128 bytes: " + std::string(129, 'n')},
      {std::string("a\0b", 3), 1, "entry name holds a NUL byte"},
      {"../up", 1, "entry name is absolute or has a \"..\" component: ../up"},
      {"C:\\x", 1, "entry name is absolute or has a \"..\" component: C:\\x"},
      {"sub/Aux.dat", 1,
       "entry name names a Windows device (CON, PRN, AUX, NUL, COM1-9, "
       "LPT1-9, CONIN$, CONOUT$): sub/Aux.dat"},
      {"x.", 1,
       "entry name has a part ending in \".\" or \" \", which Windows "
       "drops: x."},
      {"a\nb", 1, "entry name has a byte outside printable ASCII: a\\x0ab"},
      {"ab:c", 1,
       "entry name has a \":\" (a drive or a stream on Windows): ab:c"},
      {"huge", 100000001, "huge is larger than 100000000 bytes"},
  };
  for (const Case& c : cases) {
    // A new writer for each case, since a refusal closes the writer for good.
    ArchiveWriter writer(*world_.files, kUpdateName);
    ASSERT_TRUE(writer.Open("a.qar"));
    std::string data(c.size, '\0');
    EXPECT_FALSE(
        writer.AddEntry(c.name, data.data(), data.size(), EntryMethod::kRaw));
    EXPECT_EQ(writer.error(), c.error);
    EXPECT_FALSE(writer.AddEntry("fine", "x", 1, EntryMethod::kRaw));
    EXPECT_FALSE(writer.Finish());
    EXPECT_EQ(writer.error(), c.error);  // the first reason stays
  }
  // The limits themselves fit.
  std::vector<ArchiveEntry> at_limits = {
      {std::string(128, 'n'), "x", EntryMethod::kRaw}};
  // A name of 128 bytes fills its field with no terminator left, so the reader has to stop at the
  // field's width.
  ASSERT_TRUE(WriteArchive(*world_.files, "a.qar", kUpdateName, at_limits));
  EXPECT_EQ(ReadBack("a.qar")[0].name, std::string(128, 'n'));
}

// The size the publisher foresees from the input sizes alone is what the
// writer writes for raw, and never more for the other methods, so no pack
// is refused that would fit.
TEST_F(ArchiveWriterTest, ForeseenSizesAreNeverMoreThanWritten) {
  const std::string contents[] = {"", "x", Compressible(300000), Random(5000)};
  for (EntryMethod method : {EntryMethod::kRaw, EntryMethod::kZlib,
                             EntryMethod::kBzip, EntryMethod::kAuto}) {
    for (const std::string& data : contents) {
      ASSERT_TRUE(WriteArchive(*world_.files, "a.qar", kUpdateName,
                               {{"entry", data, method}}));
      const uint64_t written = std::filesystem::file_size("a.qar");
      // For raw "x" this is 160 for the frame plus 140 + 1, 301 bytes; for zlib and bzip it is 160
      // + 148 = 308 whatever the data.
      const uint64_t foreseen =
          kArchiveFrameSize + EntryRecordSizeAtLeast(method, data.size());
      if (method == EntryMethod::kRaw) {
        EXPECT_EQ(foreseen, written) << data.size();
      } else {
        EXPECT_LE(foreseen, written)
            << EntryMethodText(method) << " " << data.size();
      }
    }
  }
}

// The limit is lowered here so that a test need not write 2 GiB; the
// finished file must stay below it. A raw file of n bytes makes an archive
// of 24 + 8 + (140 + n) + 128 bytes.
TEST_F(ArchiveWriterTest, ArchivesStayBelowTheFileSizeLimit) {
  constexpr int64_t kLimit = 4096;
  // The text gives the launcher's limit of 2147483648 even here, because it is built from the
  // constant and not from the limit passed in.
  const std::string too_large =
      "the archive of update Patch\\Level2.BIN would take at least 4096 "
      "bytes; the launcher reads only archives under 2147483648 bytes "
      "(2 GiB): split the update into smaller updates";
  // The fixed bytes add up to 300: 3795 bytes of data give a file of 4095, and 3796 give 4096,
  // which is refused because the limit itself is out of bounds.
  struct Case {
    size_t size;
    std::string error;  // empty: written
  } cases[] = {
      {kLimit - 301, ""},
      {kLimit - 300, too_large},
  };
  for (const Case& c : cases) {
    ArchiveWriter writer(*world_.files, kUpdateName, kLimit);
    ASSERT_TRUE(writer.Open("a.qar"));
    const std::string data = Random(c.size);
    EXPECT_EQ(
        writer.AddEntry("data", data.data(), data.size(), EntryMethod::kRaw),
        c.error.empty());
    EXPECT_EQ(writer.Finish(), c.error.empty());
    EXPECT_EQ(writer.error(), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(std::filesystem::file_size("a.qar"), uint64_t{kLimit - 1});
      EXPECT_EQ(ReadBack("a.qar")[0].data, data);
    }
  }
}

// Data that do not compress are known to be too many only once packed: the
// entry that would reach the limit is refused, and nothing of it written.
TEST_F(ArchiveWriterTest, CompressedEntriesAreRefusedAtTheLimit) {
  constexpr int64_t kLimit = 64 << 10;
  const std::string noise = Random(20000);
  ArchiveWriter writer(*world_.files, kUpdateName, kLimit);
  ASSERT_TRUE(writer.Open("a.qar"));
  ArchiveWriter::Stored stored;
  // Even at 20000 bytes each, three records bring the file to 32 + 3 * 20148 = 60476, and 128 more
  // for the end stay under 65536; a fourth would need 80752.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(writer.AddEntry("noise" + std::to_string(i), noise.data(),
                                noise.size(), EntryMethod::kZlib, &stored))
        << writer.error();
  }
  // Shows that kZlib is kept although packing made the data larger; it has no fallback to raw.
  ASSERT_GT(stored.size, noise.size());
  const uint64_t written = 24 + 8 + 3 * (148 + stored.size);
  EXPECT_FALSE(writer.AddEntry("noise3", noise.data(), noise.size(),
                               EntryMethod::kZlib));
  EXPECT_EQ(writer.error(),
            "the archive of update Patch\\Level2.BIN would take at least " +
                std::to_string(written + 148 + stored.size + 128) +
                " bytes; the launcher reads only archives under 2147483648 "
                "bytes (2 GiB): split the update into smaller updates");
  EXPECT_FALSE(writer.Finish());
  // Less is allowed, since the file was closed without its end and its last bytes may not have
  // been written out.
  EXPECT_LE(std::filesystem::file_size("a.qar"), written);
}

TEST_F(ArchiveWriterTest, UncreatableFileIsAnError) {
  std::string error;
  EXPECT_FALSE(WriteArchive(*world_.files, "no-dir/a.qar", kUpdateName,
                            {{"a", "b", EntryMethod::kRaw}}, &error));
  EXPECT_EQ(error, "cannot create no-dir/a.qar");
  EXPECT_FALSE(FileExists("no-dir"));
}

// The archive file takes its placeholder header, six payload blocks and
// the final header, one write each; a disk fault at any of them, or data
// lost at the close, is an error.
TEST_F(ArchiveWriterTest, ADiskFaultAnywhereIsAnError) {
  using Shows = testing::FullDiskShows;
  // Writes are counted from 1: the placeholder header, payload blocks 2 to 7, the final header 8.
  // The first fails inside Open, hence "cannot create". The two cases with 3000 limit the bytes
  // instead of naming a write, and 3000 is less than the 5300 bytes of the whole file.
  struct Case {
    const char* what;
    testing::DiskFault fault;
    const char* error;
  } cases[] = {
      {"the placeholder header",
       {1, -1, Shows::kAtWrite},
       "cannot create a.qar"},
      {"a payload block", {4, -1, Shows::kAtWrite}, "cannot write a.qar"},
      {"the last payload block",
       {7, -1, Shows::kAtWrite},
       "cannot write a.qar"},
      {"the final header", {8, -1, Shows::kAtWrite}, "cannot write a.qar"},
      {"a full disk", {0, 3000, Shows::kAtWrite}, "cannot write a.qar"},
      {"data lost at the close",
       {0, 3000, Shows::kAtClose},
       "cannot write a.qar"},
  };
  // 8 + 128 + 8 + 4 + 5000 + 128 payload bytes: six blocks.
  const std::vector<ArchiveEntry> entries = {
      {"data.bin", std::string(5000, 'd'), EntryMethod::kRaw}};
  for (const Case& c : cases) {
    testing::FaultyFiles files(*world_.files, c.fault);
    std::string error;
    EXPECT_FALSE(WriteArchive(files, "a.qar", kUpdateName, entries, &error))
        << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
  // A run without faults confirms the count the cases rest on; with another number of writes, 4, 7
  // and 8 would hit different steps.
  testing::FaultyFiles counting(*world_.files);
  ASSERT_TRUE(WriteArchive(counting, "a.qar", kUpdateName, entries));
  EXPECT_EQ(counting.writes, 8);
}

}  // namespace
}  // namespace tarvolen
