#include "platform/files.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/fakes.h"

namespace tarvolen {
namespace {

using testing::FileExists;
using testing::ReadFileOrDie;
using testing::WriteFileOrDie;

class Win32FilesTest : public ::testing::Test {
 protected:
  testing::ScopedTempDir dir_;
  std::unique_ptr<Files> files_ = NewNativeFiles();
};

// Moving into place needs the target gone first, as the download does.
TEST_F(Win32FilesTest, MoveNeverReplacesAFile) {
  WriteFileOrDie("TMPgame.dat", "new");
  WriteFileOrDie("game.dat", "old");
  EXPECT_FALSE(files_->Move("TMPgame.dat", "game.dat"));
  EXPECT_EQ(ReadFileOrDie("game.dat"), "old");
  EXPECT_EQ(ReadFileOrDie("TMPgame.dat"), "new");

  EXPECT_TRUE(files_->Delete("game.dat"));
  EXPECT_TRUE(files_->Move("TMPgame.dat", "game.dat"));
  EXPECT_EQ(ReadFileOrDie("game.dat"), "new");
  EXPECT_FALSE(FileExists("TMPgame.dat"));
  EXPECT_FALSE(files_->Move("TMPgame.dat", "other.dat"));
}

TEST_F(Win32FilesTest, DeleteAndExistsTakeBothSeparators) {
  ASSERT_TRUE(CreateDirectoryA("maps", nullptr));
  WriteFileOrDie("maps/a.map", "a");
  WriteFileOrDie("maps/b.map", "b");
  struct Case {
    const char* path;
    bool exists;
  } cases[] = {
      {"maps", true},        {"maps\\a.map", true},  {"maps/b.map", true},
      {"MAPS\\A.MAP", true}, {"maps\\c.map", false}, {"nowhere\\a.map", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files_->Exists(c.path), c.exists) << c.path;
  }
  EXPECT_TRUE(files_->Delete("maps\\a.map"));
  EXPECT_TRUE(files_->Delete("maps/b.map"));
  EXPECT_FALSE(files_->Delete("maps/b.map"));
  EXPECT_FALSE(files_->Delete("maps"));  // a folder is no file
  EXPECT_FALSE(files_->Exists("maps\\a.map"));
}

// The log is written in text mode: a line end becomes CR LF on disk.
TEST_F(Win32FilesTest, OpenKeepsTheRuntimeModes) {
  std::unique_ptr<File> text = files_->Open("log.txt", "w");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Write("a\n", 2), 2u);
  EXPECT_TRUE(text->Close());
  EXPECT_EQ(ReadFileOrDie("log.txt"), "a\r\n");

  std::unique_ptr<File> binary = files_->Open("data.bin", "wb");
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(binary->Write("a\n", 2), 2u);
  EXPECT_TRUE(binary->Close());
  EXPECT_EQ(ReadFileOrDie("data.bin"), "a\n");

  EXPECT_EQ(files_->Open("missing.txt", "rb"), nullptr);
}

// Positions past 2 GiB and 4 GiB, where a 32-bit long would wrap. Seeking
// beyond the end writes nothing, so the file stays small.
TEST_F(Win32FilesTest, SeekAndTellUse64BitPositions) {
  std::unique_ptr<File> file = files_->Open("big.dat", "wb");
  ASSERT_NE(file, nullptr);
  for (int64_t position : {int64_t{3} << 30, (int64_t{1} << 32) + 24}) {
    ASSERT_TRUE(file->Seek(position, File::Whence::kBegin)) << position;
    EXPECT_EQ(file->Tell(), position);
  }
  ASSERT_TRUE(file->Seek(-24, File::Whence::kCurrent));
  EXPECT_EQ(file->Tell(), int64_t{1} << 32);
}

}  // namespace
}  // namespace tarvolen
