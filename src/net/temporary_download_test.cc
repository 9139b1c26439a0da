#include "net/temporary_download.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "tests/support/fakes.h"

namespace tarvolen {
namespace {

using testing::FakeWorld;
using testing::FileExists;
using testing::ReadFileOrDie;
using testing::ScopedTempDir;
using testing::WriteFileOrDie;

constexpr char kLocal[] = "qar1.qar";
constexpr char kTemporary[] = "TMPqar1.qar";

// Every way a fetch leaves its temporary file: what stays of it and of the
// local file once the guard is gone.
TEST(TemporaryDownloadTest, DeletesTheFileUnlessCommittedOrLeftBehind) {
  enum class End {
    kNothingWritten,  // an early return right after opening
    kWritten,         // an early return in the middle of the body
    kFinished,        // an early return after the file was closed
    kDiscarded,
    kLeftBehind,
    kCommitted,
    kHandedOn,           // to a new owner, which then goes
    kHandedOnCommitted,  // to a new owner, which commits it
  };
  struct Case {
    const char* name;
    End end;
    const char* temporary;  // what stays of it, null when it is gone
    const char* local;
  } cases[] = {
      {"early return, nothing written", End::kNothingWritten, nullptr, "old"},
      {"early return while writing", End::kWritten, nullptr, "old"},
      {"early return after closing", End::kFinished, nullptr, "old"},
      {"discarded", End::kDiscarded, nullptr, "old"},
      {"left behind", End::kLeftBehind, "new bytes", "old"},
      {"committed", End::kCommitted, nullptr, "new bytes"},
      {"handed on, then dropped", End::kHandedOn, nullptr, "old"},
      {"handed on, then committed", End::kHandedOnCommitted, nullptr,
       "new bytes"},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    FakeWorld world;
    WriteFileOrDie(kLocal, "old");
    std::optional<TemporaryDownload> taken;
    {
      TemporaryDownload file(*world.files, world.reporter, kLocal);
      EXPECT_EQ(std::string(file.path()), kTemporary) << c.name;
      EXPECT_TRUE(FileExists(kTemporary)) << c.name;
      if (c.end != End::kNothingWritten) {
        file.Write("new ", 4);
        file.Write("bytes", 5);
      }
      switch (c.end) {
        case End::kNothingWritten:
        case End::kWritten:
          break;
        case End::kFinished:
          file.FinishWriting();
          break;
        case End::kDiscarded:
          file.Discard();
          EXPECT_FALSE(FileExists(kTemporary)) << c.name;
          break;
        case End::kLeftBehind:
          file.LeaveBehind();
          break;
        case End::kCommitted:
          file.FinishWriting();
          file.Commit();
          break;
        case End::kHandedOn:
        case End::kHandedOnCommitted:
          file.FinishWriting();
          taken.emplace(std::move(file));
          break;
      }
    }
    if (taken) {
      // The first owner has gone without touching the file.
      EXPECT_EQ(ReadFileOrDie(kTemporary), "new bytes") << c.name;
      EXPECT_EQ(std::string(taken->path()), kTemporary) << c.name;
      if (c.end == End::kHandedOnCommitted) taken->Commit();
      taken.reset();
    }
    if (c.temporary == nullptr) {
      EXPECT_FALSE(FileExists(kTemporary)) << c.name;
    } else {
      EXPECT_EQ(ReadFileOrDie(kTemporary), c.temporary) << c.name;
    }
    EXPECT_EQ(ReadFileOrDie(kLocal), c.local) << c.name;
  }
}

TEST(TemporaryDownloadTest, CommitWithoutALocalFileMovesTheFileInPlace) {
  ScopedTempDir dir;
  FakeWorld world;
  {
    TemporaryDownload file(*world.files, world.reporter, kLocal);
    file.Write("first copy", 10);
    file.FinishWriting();
    file.Commit();
  }
  EXPECT_EQ(ReadFileOrDie(kLocal), "first copy");
  EXPECT_FALSE(FileExists(kTemporary));
}

TEST(TemporaryDownloadTest, CommitAsReplacesTheOtherFileNotTheLocalOne) {
  ScopedTempDir dir;
  FakeWorld world;
  WriteFileOrDie(kLocal, "old");
  WriteFileOrDie("other", "older");
  {
    TemporaryDownload file(*world.files, world.reporter, kLocal);
    file.Write("new bytes", 9);
    file.FinishWriting();
    file.CommitAs("other");
  }
  EXPECT_EQ(ReadFileOrDie("other"), "new bytes");
  EXPECT_EQ(ReadFileOrDie(kLocal), "old");
  EXPECT_FALSE(FileExists(kTemporary));
}

// A file kept for resuming: its bytes stay, and it is read and written at
// any offset; without one the file starts empty.
TEST(TemporaryDownloadTest, KeepingBytesReadsAndWritesWhatAnEarlierRunLeft) {
  for (const char* left : {"", "0123456789"}) {
    SCOPED_TRACE(left);
    ScopedTempDir dir;
    FakeWorld world;
    if (*left != '\0') WriteFileOrDie(kTemporary, left);
    TemporaryDownload file(*world.files, world.reporter, kLocal,
                           TemporaryDownload::Start::kKeepBytes);
    EXPECT_EQ(file.kept_size(), static_cast<int64_t>(std::string(left).size()));
    file.WriteAt(12, "end", 3);
    file.WriteAt(0, "ab", 2);
    char read[4] = {};
    EXPECT_EQ(file.ReadAt(12, read, 4), 3u);
    EXPECT_EQ(std::string(read, 3), "end");
    file.FinishWriting();
    file.LeaveBehind();
    const std::string expected =
        *left != '\0' ? std::string("ab23456789") + '\0' + '\0' + "end"
                      : std::string("ab") + std::string(10, '\0') + "end";
    EXPECT_EQ(ReadFileOrDie(kTemporary), expected);
  }
}

}  // namespace
}  // namespace tarvolen
