// Damaged and hostile archives, served by real nginx as if published: every
// failure stops the run with its text before the client starts, no entry is
// written outside the game folder, and files already there stay as they
// were.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_name.h"
#include "tests/e2e/posix/game_folder.h"

namespace tarvolen::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kMagic[] = "Tarvole2";
constexpr int kFatalExit = 2;  // batch front end after a fatal stop

class ArchiveFaultTest : public GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    site_.WriteCommandFile("server 127.0.0.1\n" + UpdateKeyword() +
                           " core\nrun client\n");
    StartNginx();
    InstallClient();
    WriteFileOrDie(game_ + "/keep.dat", kept_);
  }

  // Serves `payload` as the archive of "core" and runs the launcher once
  // over a game folder holding only the client and keep.dat.
  int RunWith(const std::string& payload) {
    for (const auto& entry : fs::directory_iterator(game_)) {
      std::string name = entry.path().filename().string();
      if (name != "client" && name != "keep.dat") fs::remove_all(entry.path());
    }
    WriteArchiveFile(site_.folder() + "/" + archive_, "core", payload);
    return RunLauncher();
  }

  std::string UnpackFailure(const std::string& reason) {
    return "\nFatal: Could not unpack core: " + reason + "\n";
  }

  const std::string archive_ = ArchiveLocalName("core");
  const std::string kept_ = "installed earlier\n";
};

TEST_F(ArchiveFaultTest, EveryDamageStopsWithItsTextAndKeepsWhatCameBefore) {
  std::string first = RawEntry("first.txt", "complete\n");
  std::string text = GameData(5000, 7);
  std::string bad_bzip = PayloadName("bad.dat") + PayloadSize(12) + "bzip" +
                         PayloadSize(100) + "BZh9garbage!";
  struct Case {
    const char* damage;
    std::string payload;
    std::string reason;
  } cases[] = {
      {"magic", std::string("Tarvole1") + first, "Bad File ID"},
      {"stored size over the limit",
       kMagic + first + PayloadName("bad.dat") + "05F5E101raw ",
       "Bad file size"},
      {"unpacked size over the limit",
       kMagic + first + PayloadName("bad.dat") + "0000000Azlib05F5E101",
       "Bad file size"},
      {"stored size at the limit, data missing",
       kMagic + first + PayloadName("bad.dat") + "05F5E100raw short",
       "Unexpected EOF"},
      {"inflates past its declared size",
       kMagic + first + ZlibEntry("bad.dat", text, text.size() - 1),
       "Invalid compressed data"},
      {"zlib data that are not",
       kMagic + first + PayloadName("bad.dat") + PayloadSize(5) + "zlib" +
           PayloadSize(5) + "plain",
       "Invalid compressed data"},
      {"bzip2 data that are not", kMagic + first + bad_bzip,
       "Invalid bzip2 data"},
      {"method in the wrong case",
       kMagic + first + PayloadName("bad.dat") + PayloadSize(2) + "RAW ab",
       "Bad Compression Type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    EXPECT_EQ(RunWith(c.payload), kFatalExit) << last_errors_;
    EXPECT_TRUE(LogHas(UnpackFailure(c.reason))) << Log();
    EXPECT_FALSE(ClientStarted());
    EXPECT_EQ(ReadFileOrDie(game_ + "/keep.dat"), kept_);
    if (c.reason == "Bad File ID") {
      EXPECT_FALSE(FileExists(game_ + "/first.txt"));
    } else {
      EXPECT_EQ(ReadFileOrDie(game_ + "/first.txt"), "complete\n");
      // The bad entry's file is created before its data are read.
      EXPECT_EQ(ReadFileOrDie(game_ + "/bad.dat"), "");
    }
  }
}

TEST_F(ArchiveFaultTest, NamesLeadingOutOfTheGameFolderAreNeverWritten) {
  // A folder "a" in the game, so that a\..\..\x would reach the parent.
  fs::create_directories(game_ + "/a");
  const char* names[] = {"../x", "..\\x",        "/x",        "\\x", "C:\\x",
                         "C:x",  "a\\..\\..\\x", "a/../../x", "..",  "a\\.."};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(RunWith(kMagic + RawEntry(name, "escaped\n")), kFatalExit)
        << last_errors_;
    EXPECT_TRUE(
        LogHas(std::string("\nFatal: Unable to extract file: ") + name + "\n"))
        << Log();
    EXPECT_FALSE(ClientStarted());
    EXPECT_FALSE(fs::exists(root_.path() + "/x"));
    EXPECT_FALSE(fs::exists("/x"));
    EXPECT_FALSE(fs::exists(game_ + "/C:x"));
    EXPECT_FALSE(fs::exists(game_ + "/x"));
    EXPECT_EQ(ReadFileOrDie(game_ + "/keep.dat"), kept_);
    fs::create_directories(game_ + "/a");
  }

  // A name ends at its first NUL: what follows it is never a path.
  ASSERT_EQ(
      RunWith(kMagic + RawEntry(std::string("safe.txt\0../x", 13), "inside\n")),
      0)
      << last_errors_;
  EXPECT_EQ(ReadFileOrDie(game_ + "/safe.txt"), "inside\n");
  EXPECT_FALSE(fs::exists(root_.path() + "/x"));
  EXPECT_TRUE(WaitForClient());
}

TEST_F(ArchiveFaultTest, AnEntryOfTheLargestSizeIsWrittenWhole) {
  const uint32_t kLimit = 100000000;
  ASSERT_EQ(RunWith(kMagic +
                    ZlibEntry("huge.dat", std::string(kLimit, '\0'), kLimit)),
            0)
      << last_errors_;
  EXPECT_EQ(fs::file_size(game_ + "/huge.dat"), kLimit);
  EXPECT_EQ(ReadFileOrDie(game_ + "/huge.dat"), std::string(kLimit, '\0'));
  EXPECT_TRUE(WaitForClient());
}

// An archive cut anywhere (its checksum made to match, so it downloads):
// the entries before the cut are written whole, the entry cut into is
// created empty, and the run stops with the text of where the cut fell.
TEST_F(ArchiveFaultTest, AnArchiveCutAtAnyOffsetKeepsTheWholeEntriesBeforeIt) {
  struct Entry {
    std::string name;
    std::string data;
    std::string bytes;
  };
  std::string text = GameData(3000, 9);
  std::vector<Entry> entries = {
      {"one.txt", "first entry\n", RawEntry("one.txt", "first entry\n")},
      {"two.dat", text, ZlibEntry("two.dat", text, text.size())},
      {"three.dat", text, BzipEntry("three.dat", text)},
  };
  std::string payload = kMagic;
  std::vector<size_t> starts;
  for (const Entry& entry : entries) {
    starts.push_back(payload.size());
    payload += entry.bytes;
  }
  const size_t end = payload.size();
  payload += std::string(128, '\0');  // the end mark

  std::vector<size_t> cuts = {0, 1, 7, end, end + 1, payload.size()};
  for (size_t i = 0; i < entries.size(); ++i) {
    // Past the name's text (it ends by the end of the payload), in the size
    // and method fields, and in the data.
    for (size_t offset : {0, 20, 127, 128, 131, 136, 139, 140, 147, 149}) {
      cuts.push_back(starts[i] + offset);
    }
    cuts.push_back(starts[i] + (entries[i].bytes.size() + 148) / 2);
    cuts.push_back(starts[i] + entries[i].bytes.size() - 1);
  }
  for (size_t cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    int code = RunWith(payload.substr(0, cut));
    // The entries before the cut; the cut falls at the start of the next
    // one or inside it.
    size_t whole = 0;
    while (whole < entries.size() &&
           starts[whole] + entries[whole].bytes.size() <= cut) {
      ++whole;
    }
    for (size_t i = 0; i < whole; ++i) {
      EXPECT_EQ(ReadFileOrDie(game_ + "/" + entries[i].name), entries[i].data);
    }
    EXPECT_EQ(ReadFileOrDie(game_ + "/keep.dat"), kept_);
    if (cut < 8) {
      EXPECT_EQ(code, kFatalExit);
      EXPECT_TRUE(LogHas(UnpackFailure("Bad File ID"))) << Log();
      continue;
    }
    if (whole == entries.size() || cut == starts[whole]) {
      EXPECT_EQ(code, 0) << last_errors_;
      EXPECT_TRUE(WaitForClient());
      continue;
    }
    size_t into = cut - starts[whole];
    EXPECT_EQ(code, kFatalExit);
    EXPECT_TRUE(LogHas(
        UnpackFailure(into < 140 ? "Bad Compression Type" : "Unexpected EOF")))
        << Log();
    EXPECT_EQ(ReadFileOrDie(game_ + "/" + entries[whole].name), "");
    EXPECT_FALSE(ClientStarted());
  }
}

}  // namespace
}  // namespace tarvolen::testing
