/*
 * Tests how log messages reach their files: the table of named logs, the fallback to /tmp, the
 * main log, and disks that fail. Each test gives a Log a Files object built around the native
 * files, then checks the files on disk, the table or the recorded opens. LogMessage flushes what
 * it writes, so a file can be read while its log is still open. The Files object is declared
 * before the Log that uses it and so is destroyed after it.
 */
#include "report/file_list.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "report/log.h"
#include "tests/support/fakes.h"
#include "tests/support/faulty_files.h"

namespace tarvolen {
namespace {

using testing::FileExists;
using testing::ReadTextFileOrDie;
using testing::ScopedTempDir;

// The native files, except that opens of the listed paths fail; every open
// is recorded.
class RefusingFiles final : public FilesWrapper {
 public:
  RefusingFiles(Files& native, std::set<std::string> refused)
      : FilesWrapper(native), refused_(std::move(refused)) {}

  std::unique_ptr<File> Open(const char* path, const char* mode) override {
    // Recorded before the refusal check, so failed attempts count too; tests tell from this list
    // which paths were tried.
    opened.push_back(path);
    if (refused_.count(path) > 0) return nullptr;
    return FilesWrapper::Open(path, mode);
  }

  std::vector<std::string> opened;

 private:
  std::set<std::string> refused_;
};

class FileListTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
  std::unique_ptr<Files> native_ = NewNativeFiles();
};

TEST_F(FileListTest, NamesDifferingInCaseShareTheFirstEntry) {
  RefusingFiles files(*native_, {});
  Log log(files);
  LogMessage(log, "Named.log", "one %d\n", 1);
  LogMessage(log, "NAMED.LOG", "two%%\n");
  EXPECT_EQ(log.named.count(), 1);
  EXPECT_EQ(ReadTextFileOrDie("Named.log"), "one 1\ntwo%\n");
}

TEST_F(FileListTest, FallsBackToTmpWhenTheWorkingFolderRefuses) {
  // /tmp is shared with other processes, so the fixture's address goes into the name to make a
  // clash unlikely.
  std::string name = "tarvolen-file-list-" +
                     std::to_string(reinterpret_cast<uintptr_t>(this)) + ".log";
  std::string fallback = "/tmp/" + name;
  RefusingFiles files(*native_, {name});
  {
    // The inner block destroys the log before its file is read and removed.
    Log log(files);
    LogMessage(log, name.c_str(), "kept\n");
    EXPECT_EQ(log.named.count(), 1);
  }
  EXPECT_FALSE(FileExists(name));
  EXPECT_EQ(ReadTextFileOrDie(fallback), "kept\n");
  std::remove(fallback.c_str());
}

TEST_F(FileListTest, ANameThatNeverOpensIsTriedAndRecordedAgainEveryTime) {
  RefusingFiles files(*native_, {"lost.log", "/tmp/lost.log"});
  Log log(files);
  for (int i = 0; i < 3; ++i) LogMessage(log, "lost.log", "x");
  EXPECT_EQ(log.named.count(), 3);
  // Three messages times two paths, the name itself and its /tmp fallback: a failed entry is not
  // reused.
  EXPECT_EQ(files.opened.size(), 6u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(log.named.stream(i), nullptr);
}

TEST_F(FileListTest, AFallbackPathOver255CharactersCountsAsFailed) {
  std::string name(251, 'n');  // "/tmp/" + name is 256 characters
  RefusingFiles files(*native_, {name});
  Log log(files);
  LogMessage(log, name.c_str(), "x");
  // Only the bare name was tried: the path of 256 characters never reaches Open.
  EXPECT_EQ(files.opened, std::vector<std::string>{name});
  EXPECT_EQ(log.named.stream(0), nullptr);
}

TEST_F(FileListTest, TheTableHoldsAHundredEntriesAndRefusesTheNext) {
  RefusingFiles files(*native_, {});
  Log log(files);
  for (int i = 0; i < FileList::kCapacity; ++i) {
    LogMessage(log, ("log" + std::to_string(i)).c_str(), "x");
  }
  ::testing::internal::CaptureStdout();
  LogMessage(log, "one-too-many.log", "lost");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "FileList Class: Cannot open another file!");
  EXPECT_EQ(log.named.count(), FileList::kCapacity);
  EXPECT_FALSE(FileExists("one-too-many.log"));
  // Names already in the table are still served.
  LogMessage(log, "LOG7", "y");
  // log7 got "x" while the table was being filled and "y" under the name LOG7, so one file holds
  // both.
  log.named.CloseAll();
  EXPECT_EQ(log.named.count(), 0);
  EXPECT_EQ(ReadTextFileOrDie("log7"), "xy");
}

TEST_F(FileListTest, MainLogTruncatesAndKeepsPercentSigns) {
  testing::WriteFileOrDie(kMainLogName, "an earlier run\n");
  RefusingFiles files(*native_, {});
  Log log(files);
  OpenMainLog(files, log);
  // The argument contains "%d" but goes through "%s", so it is written as it stands.
  LogMessage(log, nullptr, "%s\n", "100% done %d");
  EXPECT_EQ(ReadTextFileOrDie(kMainLogName), "100% done %d\n");
}

TEST_F(FileListTest, MessagesOfAnyLengthAreLoggedWhole) {
  RefusingFiles files(*native_, {});
  Log log(files);
  OpenMainLog(files, log);
  std::string expected;
  char letter = 'a';
  // With the line end added, 1022 gives 1023 characters, the most that fit the 1024-byte buffer in
  // WriteFormatted beside the terminator; 1023 gives 1024 and is the first to need the second
  // formatting.
  for (size_t length : {0, 1022, 1023, 1024, 1025, 70000}) {
    std::string text(length, letter++);
    LogMessage(log, nullptr, "%s\n", text.c_str());
    expected += text + "\n";
  }
  EXPECT_EQ(ReadTextFileOrDie(kMainLogName), expected);
}

// Logging never fails visibly: on a disk that fails or fills, each message
// is still tried on its own and what reached the disk stays.
TEST_F(FileListTest, ALogOnAFailingDiskKeepsWhatReachedIt) {
  struct Case {
    const char* what;
    const char* target;  // null: the main log
    testing::DiskFault fault;
    // What the file must hold afterwards. In the second case that is 10 characters: the 6 of
    // "first\n" and the first 4 of "second line\n".
    const char* kept;
  } cases[] = {
      {"the first message fails", nullptr, {1, -1}, "second line\n"},
      {"the disk fills in the second", nullptr, {0, 10}, "first\nseco"},
      {"a named log's first message fails",
       "named.log",
       {1, -1},
       "second line\n"},
  };
  for (const Case& c : cases) {
    testing::FaultyFiles files(*native_, c.fault);
    Log log(files);
    OpenMainLog(files, log);
    LogMessage(log, c.target, "first\n");
    LogMessage(log, c.target, "%s line\n", "second");
    EXPECT_EQ(ReadTextFileOrDie(c.target ? c.target : kMainLogName), c.kept)
        << c.what;
  }
}

TEST_F(FileListTest, WithoutAMainLogNothingIsWrittenAndTheUserIsTold) {
  RefusingFiles files(*native_, {kMainLogName});
  Log log(files);
  ::testing::internal::CaptureStdout();
  OpenMainLog(files, log);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Cannot open tessary.bug for writing");
  // log.main is null here, so LogMessage returns before it formats anything.
  LogMessage(log, nullptr, "dropped\n");
  EXPECT_FALSE(FileExists(kMainLogName));
}

}  // namespace
}  // namespace tarvolen
