// Files::CreateInGameFolder on POSIX, where a plain file, a file with other
// names and a FIFO can be told apart, and modes can be seen.

#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fakes.h"

namespace tarvolen {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileOrDie;
using testing::WriteFileOrDie;

// The game folder is root/game; root/outside lies outside it.
class GameFolderPosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories("outside");
    fs::create_directories("game");
    fs::current_path("game");
  }

  // Creates `path` through the seam and writes `data` into it.
  bool Create(const char* path, const std::string& data,
              CreateOptions options = {}) {
    std::unique_ptr<File> file = files_->CreateInGameFolder(path, options);
    if (file == nullptr) return false;
    return file->Write(data.data(), data.size()) == data.size() &&
           file->Close();
  }

  static struct stat Status(const std::string& path) {
    struct stat status = {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
  }

  testing::ScopedTempDir dir_;
  std::unique_ptr<Files> files_ = NewNativeFiles();
};

// As fopen's "wb" does: the same file, its mode kept.
TEST_F(GameFolderPosixTest, APlainFileIsRewrittenInPlace) {
  WriteFileOrDie("data.bin", "old contents");
  ASSERT_EQ(::chmod("data.bin", 0600), 0);
  ino_t before = Status("data.bin").st_ino;
  ASSERT_TRUE(Create("data.bin", "new"));
  EXPECT_EQ(ReadFileOrDie("data.bin"), "new");
  EXPECT_EQ(Status("data.bin").st_ino, before);
  EXPECT_EQ(Status("data.bin").st_mode & 0777, 0600u);
}

// A second name outside would be written through; a FIFO would block the
// open for ever. Both are replaced by a new regular file.
TEST_F(GameFolderPosixTest, OtherKindsOfFileAreReplaced) {
  WriteFileOrDie("../outside/shared.bin", "keep");
  ASSERT_EQ(::link("../outside/shared.bin", "shared.bin"), 0);
  ASSERT_EQ(::mkfifo("pipe", 0644), 0);
  for (const char* name : {"shared.bin", "pipe"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Create(name, "entry"));
    EXPECT_EQ(ReadFileOrDie(name), "entry");
    EXPECT_TRUE(S_ISREG(Status(name).st_mode));
    EXPECT_EQ(Status(name).st_nlink, 1u);
  }
  EXPECT_EQ(ReadFileOrDie("../outside/shared.bin"), "keep");
}

TEST_F(GameFolderPosixTest, FoldersAreMadeOnlyBelowRealFolders) {
  ASSERT_TRUE(Create("maps/deep/a.map", "a", {.make_folders = true}));
  EXPECT_EQ(ReadFileOrDie("maps/deep/a.map"), "a");
  EXPECT_TRUE(S_ISDIR(Status("maps/deep").st_mode));
  EXPECT_FALSE(Create("other/a.map", "a"));  // not made unless asked
  EXPECT_FALSE(fs::exists("other"));

  ASSERT_EQ(::symlink("../outside", "linked"), 0);
  ASSERT_EQ(::symlink("../outside/nowhere", "dangling"), 0);
  for (const char* path : {"linked/new/a.map", "dangling/a.map",
                           "dangling/new/a.map", "maps/../linked/a.map"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(Create(path, "a", {.make_folders = true}));
  }
  EXPECT_TRUE(fs::is_empty("../outside"));
}

TEST_F(GameFolderPosixTest, MakeExecutableActsOnTheOpenFile) {
  std::unique_ptr<File> file =
      files_->CreateInGameFolder("run.sh", CreateOptions());
  ASSERT_NE(file, nullptr);
  // Gone by name while open: only the open file can still be marked.
  ASSERT_EQ(::rename("run.sh", "moved.sh"), 0);
  WriteFileOrDie("run.sh", "another file");
  EXPECT_TRUE(file->MakeExecutable());
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(Status("moved.sh").st_mode & 0777, 0755u);
  EXPECT_EQ(Status("run.sh").st_mode & 0111, 0u);
}

constexpr CreateOptions kReplace = {.make_folders = true,
                                    .replace_on_close = true};

// The names in the working directory that begin with "tvl": the
// replacement's temporary files.
std::vector<std::string> TemporaryFiles(const std::string& folder = ".") {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("tvl", 0) == 0) found.push_back(name);
  }
  return found;
}

// Until Close() the target is the old file, whole; then the new one stands
// in its place (a new file: what had the old one open still reads it), with
// the old file's permission bits.
TEST_F(GameFolderPosixTest, AReplacementTakesTheNameOnlyWhenClosed) {
  WriteFileOrDie("data.bin", "old contents");
  ASSERT_EQ(::chmod("data.bin", 0640), 0);
  ino_t before = Status("data.bin").st_ino;
  std::ifstream reader("data.bin");
  std::unique_ptr<File> file = files_->CreateInGameFolder("data.bin", kReplace);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->Write("new", 3), 3u);
  ASSERT_TRUE(file->Flush());
  EXPECT_EQ(ReadFileOrDie("data.bin"), "old contents");
  EXPECT_EQ(TemporaryFiles().size(), 1u);

  ASSERT_TRUE(file->Close());
  EXPECT_EQ(ReadFileOrDie("data.bin"), "new");
  EXPECT_NE(Status("data.bin").st_ino, before);
  EXPECT_EQ(Status("data.bin").st_mode & 0777, 0640u);
  EXPECT_TRUE(TemporaryFiles().empty());
  std::string kept((std::istreambuf_iterator<char>(reader)),
                   std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "old contents");
}

// A file given up, or one whose rename fails (a folder took the name
// meanwhile), leaves the target as it was and no temporary file.
TEST_F(GameFolderPosixTest, AReplacementThatDoesNotCompleteLeavesTheOldFile) {
  WriteFileOrDie("data.bin", "old contents");
  {
    std::unique_ptr<File> file =
        files_->CreateInGameFolder("data.bin", kReplace);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->Write("half", 4), 4u);
  }
  EXPECT_EQ(ReadFileOrDie("data.bin"), "old contents");
  EXPECT_TRUE(TemporaryFiles().empty());

  std::unique_ptr<File> file = files_->CreateInGameFolder("maps/a", kReplace);
  ASSERT_NE(file, nullptr);
  fs::create_directories("maps/a/inside");
  EXPECT_FALSE(file->Close());
  EXPECT_TRUE(fs::is_directory("maps/a/inside"));
  EXPECT_TRUE(TemporaryFiles("maps").empty());
}

// What stands at the name is replaced, never written through: a link (its
// target stays), a second name of a file outside, a FIFO. The executable
// bit set on the open file is the new file's.
TEST_F(GameFolderPosixTest, AReplacementReplacesTheNameItself) {
  WriteFileOrDie("../outside/target.bin", "outside");
  ASSERT_EQ(::symlink("../outside/target.bin", "link.bin"), 0);
  ASSERT_EQ(::link("../outside/target.bin", "shared.bin"), 0);
  ASSERT_EQ(::mkfifo("pipe", 0644), 0);
  for (const char* name : {"link.bin", "shared.bin", "pipe", "new/run.sh"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<File> file = files_->CreateInGameFolder(name, kReplace);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->Write("#!", 2), 2u);
    ASSERT_TRUE(file->MakeExecutable());
    ASSERT_TRUE(file->Close());
    EXPECT_EQ(ReadFileOrDie(name), "#!");
    EXPECT_TRUE(S_ISREG(Status(name).st_mode));
    EXPECT_EQ(Status(name).st_mode & 0777, 0755u);
  }
  EXPECT_EQ(ReadFileOrDie("../outside/target.bin"), "outside");
  EXPECT_EQ(Status("../outside/target.bin").st_mode & 0111, 0u);
}

// The path rules of CreateInGameFolder hold: no link or file among the
// folders, no folder or link to one at the name; nothing is made.
TEST_F(GameFolderPosixTest, AReplacementIsRefusedWhereAFileWouldBe) {
  WriteFileOrDie("plain", "a file");
  fs::create_directories("maps");
  ASSERT_EQ(::symlink("../outside", "linked"), 0);
  ASSERT_EQ(::symlink("maps", "maps-link"), 0);
  for (const char* path :
       {"plain/a.map", "linked/a.map", "linked/new/a.map", "maps", "maps-link",
        "maps/", "../outside/a.map", "/tmp/a.map", ""}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(files_->CreateInGameFolder(path, kReplace), nullptr);
  }
  EXPECT_TRUE(fs::is_empty("../outside"));
  EXPECT_TRUE(fs::is_empty("maps"));
  EXPECT_TRUE(TemporaryFiles().empty());
  EXPECT_EQ(ReadFileOrDie("plain"), "a file");
}

}  // namespace
}  // namespace tarvolen
