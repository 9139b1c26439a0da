/*
 * Drives ExtractionBehind by hand in place of a real fetch, with fake files and a fake reporter,
 * and checks the game folder afterwards. The fixture puts an old version of every entry on disk
 * and builds in memory an archive holding the new ones. A test then announces the body, hands it
 * over in pieces, ends it and calls Commit, or drops the object halfway. Either the new data is in
 * place after Commit, or the old files, the folder and the log look as if nothing had been tried.
 */
#include "app/extraction_behind.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_name.h"
#include "archive/secure_file_writer.h"
#include "tests/support/fakes.h"
#include "tests/support/wait_limit.h"

namespace tarvolen {
namespace {

namespace fs = std::filesystem;
using testing::FakeWorld;
using testing::ReadFileOrDie;
using testing::ScopedTempDir;
using testing::WaitLimitMs;
using testing::WaitLimitText;
using testing::WriteFileOrDie;

constexpr char kUpdateName[] = "core";
constexpr int kQuietMs = 10000;
// Well over twice the entries the reader reads ahead, so that the first are
// written while the last quarter is still to come.
constexpr int kEntries = 2 * ArchiveReader::kEntriesAhead + 16;
// Without replace_on_close, BodyBegins reads nothing ahead, so no temporary file would ever
// appear.
constexpr CreateOptions kReplacing{.make_folders = true,
                                   .replace_on_close = true};

std::string EntryName(int i) { return std::to_string(100 + i) + ".dat"; }

std::string OldData(int i) { return std::to_string(i) + " old"; }

// Length and letter together make each entry's data different: entries 0 and 26 are both all 'a',
// but 3000 and 3026 bytes long. WaitForTheFirstEntry relies on this to know entry 0 by its content
// alone.
std::string NewData(int i) {
  return std::string(3000 + i, static_cast<char>('a' + i % 26));
}

// A raw entry of the payload.
std::string Raw(const std::string& name, const std::string& data) {
  std::string field = name;
  field.resize(128, '\0');
  char size[9];
  // Eight hex digits and the closing NUL fill the nine bytes: 3000 bytes of data give "00000BB8".
  // Appending `size` as a C string leaves the NUL out.
  std::snprintf(size, sizeof(size), "%08X", static_cast<unsigned>(data.size()));
  return field + size + "raw " + data;
}

// The temporary files of replacements in the working folder.
std::vector<std::string> Temporaries() {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    // rfind from position 0 can match only at the start of the name, so this is a prefix test.
    if (name.rfind("tvl", 0) == 0) found.push_back(name);
  }
  return found;
}

// The game folder holds the old version of every entry; the archive, whole
// as its download's body, the new one, then `more`.
class ExtractionBehindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string payload = "Tarvole2";
    for (int i = 0; i < kEntries; ++i) {
      WriteFileOrDie(EntryName(i), OldData(i));
      payload += Raw(EntryName(i), NewData(i));
    }
    body_ = ArchiveOf(payload + std::string(128, '\0'));
  }

  // Writes the payload through the real writer, under the key made from the update name that
  // Behind() also passes, and returns the file's bytes. The file is removed again, so only the
  // bytes remain for a test to hand over.
  std::string ArchiveOf(const std::string& payload) {
    SecureFileWriter writer(*world_.files, ArchiveKey(kUpdateName).c_str());
    EXPECT_TRUE(writer.Open("made.qar"));
    EXPECT_TRUE(writer.Write(payload.data(), payload.size()));
    EXPECT_TRUE(writer.Finish());
    std::string bytes = ReadFileOrDie("made.qar");
    fs::remove("made.qar");
    return bytes;
  }

  // The null record means no filter is set, so every entry is extracted, and Commit has to be
  // given null as well to accept the work.
  std::unique_ptr<ExtractionBehind> Behind() {
    return std::make_unique<ExtractionBehind>(*world_.files, world_.reporter,
                                              kUpdateName, OwnFiles(),
                                              kReplacing, nullptr);
  }

  // Hands bytes [from, to) of `body` over in pieces as a receive does.
  static void Arrive(ExtractionBehind& behind, const std::string& body,
                     size_t from, size_t to) {
    for (size_t at = from; at < to; at += 4000) {
      behind.BodyArrives(body.data() + at, std::min<size_t>(4000, to - at));
    }
  }

  // Waits until a temporary file holds the new data of the first entry,
  // which is written before the body has come whole.
  void WaitForTheFirstEntry() {
    const auto limit = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(WaitLimitMs(kQuietMs));
    for (;;) {
      for (const std::string& name : Temporaries()) {
        // A file written only in part does not compare equal, so the loop goes on until entry 0 is
        // complete.
        if (ReadFileOrDie(name) == NewData(0)) return;
      }
      if (std::chrono::steady_clock::now() > limit) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    FAIL() << "no temporary file held " << EntryName(0) << " within "
           << WaitLimitText(WaitLimitMs(kQuietMs), kQuietMs);
  }

  void ExpectOldFiles() {
    for (int i = 0; i < kEntries; ++i) {
      EXPECT_EQ(ReadFileOrDie(EntryName(i)), OldData(i));
    }
    EXPECT_TRUE(Temporaries().empty());
    EXPECT_EQ(world_.MainLog().find("Extracting - "), std::string::npos);
  }

  ScopedTempDir dir_;
  FakeWorld world_;
  std::string body_;
};

TEST_F(ExtractionBehindTest, EntriesAreWrittenAsTheBodyArrivesAndPutInPlace) {
  std::unique_ptr<ExtractionBehind> behind = Behind();
  behind->BodyBegins(static_cast<int64_t>(body_.size()));
  // Holding back the last byte proves that the first entry was written before the body was whole.
  Arrive(*behind, body_, 0, body_.size() - 1);
  WaitForTheFirstEntry();
  EXPECT_EQ(ReadFileOrDie(EntryName(0)), OldData(0));  // not in place yet
  Arrive(*behind, body_, body_.size() - 1, body_.size());
  behind->BodyEnds(true);

  std::optional<std::vector<ExtractedEntry>> entries = behind->Commit(nullptr);
  ASSERT_TRUE(entries);
  // Joined into one string, the lines are found only if they stand in the log in archive order
  // with nothing between them.
  std::string lines;
  ASSERT_EQ(entries->size(), static_cast<size_t>(kEntries));
  for (int i = 0; i < kEntries; ++i) {
    EXPECT_EQ((*entries)[i].name, EntryName(i));
    EXPECT_TRUE((*entries)[i].written);
    EXPECT_EQ(ReadFileOrDie(EntryName(i)), NewData(i));
    lines += "Extracting - " + EntryName(i) + "\n";
  }
  EXPECT_NE(world_.MainLog().find(lines), std::string::npos)
      << world_.MainLog();
  EXPECT_TRUE(Temporaries().empty());
}

// Anything but one clean download that passed throws the early work away:
// no temporary file stays, the old files stay as they were and nothing is
// shown, so that the caller extracts as ever.
TEST_F(ExtractionBehindTest, AnythingButOneCleanDownloadLeavesTheOldFiles) {
  // A writable entry comes before the refused one, so the extraction has work to throw away when
  // it fails.
  const std::string refused = ArchiveOf(
      "Tarvole2" + Raw(EntryName(0), NewData(0)) + Raw("../out", "x"));
  // Only its address matters: Commit compares the pointers, not the records.
  InstalledArchive other_record;
  struct Case {
    const char* what;
    std::function<void(ExtractionBehind&)> fetch;
    const InstalledArchive* changed_since = nullptr;
  } cases[] = {
      {"the body failed its checks",
       [&](ExtractionBehind& behind) {
         behind.BodyBegins(static_cast<int64_t>(body_.size()));
         Arrive(behind, body_, 0, body_.size());
         WaitForTheFirstEntry();
         behind.BodyEnds(false);
         // Checked before Commit, because BodyEnds itself drops the held files when the body did
         // not pass.
         EXPECT_TRUE(Temporaries().empty()) << "at once";
       }},
      {"the body was cut",
       [&](ExtractionBehind& behind) {
         behind.BodyBegins(static_cast<int64_t>(body_.size()));
         Arrive(behind, body_, 0, body_.size() * 3 / 4);
         WaitForTheFirstEntry();
         behind.BodyEnds(false);
       }},
      {"a second body, the one that passed",
       [&](ExtractionBehind& behind) {
         behind.BodyBegins(static_cast<int64_t>(body_.size()));
         Arrive(behind, body_, 0, body_.size() / 2);
         behind.BodyEnds(false);
         // The second BodyBegins raises the count to 2, after which BodyArrives ignores all bytes
         // and Commit refuses, even though this body is whole.
         behind.BodyBegins(static_cast<int64_t>(body_.size()));
         Arrive(behind, body_, 0, body_.size());
         behind.BodyEnds(true);
       }},
      {"a body without a Content-Length",
       [&](ExtractionBehind& behind) {
         // A size of -1 is below the checksum header's, so no consumer starts and Commit finds
         // nothing to put in place.
         behind.BodyBegins(-1);
         Arrive(behind, body_, 0, body_.size());
         behind.BodyEnds(true);
       }},
      {"an entry that may not be written",
       [&](ExtractionBehind& behind) {
         behind.BodyBegins(static_cast<int64_t>(refused.size()));
         Arrive(behind, refused, 0, refused.size());
         behind.BodyEnds(true);
       }},
      {"the record to extract against changed",
       [&](ExtractionBehind& behind) {
         // This download is whole and passes; only the record given to Commit differs from the
         // null one used for extraction.
         behind.BodyBegins(static_cast<int64_t>(body_.size()));
         Arrive(behind, body_, 0, body_.size());
         behind.BodyEnds(true);
       },
       &other_record},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ExtractionBehind> behind = Behind();
    c.fetch(*behind);
    EXPECT_FALSE(behind->Commit(c.changed_since));
    // Runs while `behind` still exists, so it sees what the fetch and Commit cleaned up, not the
    // destructor. The cases share one folder, so each must leave the old files for the next.
    ExpectOldFiles();
  }
}

TEST_F(ExtractionBehindTest, DroppedMidBodyItLeavesTheOldFiles) {
  std::unique_ptr<ExtractionBehind> behind = Behind();
  behind->BodyBegins(static_cast<int64_t>(body_.size()));
  Arrive(*behind, body_, 0, body_.size() * 3 / 4);
  WaitForTheFirstEntry();
  // Neither BodyEnds nor Commit has been called: the destructor alone must end the bytes, join the
  // consumer and let the held files go.
  behind.reset();  // a stop of the fetch
  ExpectOldFiles();
}

}  // namespace
}  // namespace tarvolen
