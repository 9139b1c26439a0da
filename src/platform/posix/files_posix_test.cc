#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/fakes.h"

namespace tarvolen {
namespace {

using testing::WriteFileOrDie;

class PosixFilesTest : public ::testing::Test {
 protected:
  testing::ScopedTempDir dir_;
  std::unique_ptr<Files> files_ = NewNativeFiles();
};

// What a reader gets: the contents, or "(none)" when the file did not open.
// Nothing is read from a file that should not have opened (a FIFO would
// block the read).
std::string ReadThrough(Files& files, const char* path, const char* mode,
                        bool read) {
  std::unique_ptr<File> file = files.Open(path, mode);
  if (file == nullptr) return "(none)";
  if (!read) return "(opened)";
  char buffer[64];
  size_t got = file->Read(buffer, sizeof(buffer) - 1);
  return std::string(buffer, got);
}

// A local file that is no file counts as missing, and never blocks the
// open: a FIFO (here with a writer, so that an open could not block but
// reads would), a device, a folder, and links to them.
TEST_F(PosixFilesTest, OnlyARegularFileOpensForReading) {
  WriteFileOrDie("ref.txt", "site");
  ASSERT_EQ(::mkdir("folder", 0755), 0);
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  int writer = ::open("fifo", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const char* const kLinks[][2] = {{"ref-link", "ref.txt"},
                                   {"fifo-link", "fifo"},
                                   {"zero", "/dev/zero"},
                                   {"folder-link", "folder"}};
  for (const auto& [link, target] : kLinks) {
    ASSERT_EQ(::symlink(target, link), 0) << link;
  }
  struct Case {
    const char* path;
    const char* read;
  } cases[] = {
      {"ref.txt", "site"},       {"ref-link", "site"},    {"./ref.txt", "site"},
      {"fifo", "(none)"},        {"fifo-link", "(none)"}, {"zero", "(none)"},
      {"/dev/zero", "(none)"},   {"/dev/null", "(none)"}, {"folder", "(none)"},
      {"folder-link", "(none)"}, {"missing", "(none)"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"r", "rb"}) {
      bool opens = c.read != std::string("(none)");
      EXPECT_EQ(ReadThrough(*files_, c.path, mode, opens), c.read)
          << c.path << " " << mode;
    }
  }
  ::close(writer);
}

std::set<int> OpenDescriptors() {
  std::set<int> open;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return open;
  while (dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] != '.') open.insert(std::atoi(entry->d_name));
  }
  open.erase(::dirfd(folder));
  ::closedir(folder);
  return open;
}

// No file the launcher opens reaches the game client.
TEST_F(PosixFilesTest, EveryFileOpensCloseOnExec) {
  WriteFileOrDie("ref.txt", "site");
  for (const char* mode : {"r", "rb", "w", "wb"}) {
    std::set<int> before = OpenDescriptors();
    std::unique_ptr<File> file =
        files_->Open(mode[0] == 'r' ? "ref.txt" : "out.dat", mode);
    ASSERT_NE(file, nullptr) << mode;
    int added = -1;
    for (int fd : OpenDescriptors()) {
      if (before.count(fd) == 0) added = fd;
    }
    ASSERT_GE(added, 0) << mode;
    EXPECT_NE(::fcntl(added, F_GETFD) & FD_CLOEXEC, 0) << mode;
  }
}

// The stamp is the file's size and modification time to the nanosecond;
// what is not a file has none.
TEST_F(PosixFilesTest, StatGivesSizeAndTimeOfAFileOnly) {
  WriteFileOrDie("game.dat", "twelve bytes");
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, "game.dat", times, 0), 0);
  ASSERT_EQ(::mkdir("maps", 0755), 0);
  WriteFileOrDie("maps/a.map", "");
  ASSERT_EQ(::symlink("game.dat", "link"), 0);
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  const FileStamp kGame{12, 1700000000, 123456789};
  for (const char* path : {"game.dat", "./game.dat", "link"}) {
    FileStamp stamp;
    EXPECT_TRUE(files_->Stat(path, &stamp)) << path;
    EXPECT_EQ(stamp, kGame) << path;
  }
  FileStamp stamp;
  EXPECT_TRUE(files_->Stat("maps\\a.map", &stamp));
  EXPECT_EQ(stamp.size, 0);
  for (const char* path : {"maps", "fifo", "missing", "/dev/null"}) {
    stamp = kGame;
    EXPECT_FALSE(files_->Stat(path, &stamp)) << path;
    EXPECT_EQ(stamp, kGame) << path;
  }
}

}  // namespace
}  // namespace tarvolen
