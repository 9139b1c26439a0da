#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/fakes.h"
#include "util/own_files.h"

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

// What can stand at the name of one of the launcher's own files: each is
// planted at "own" beside "outside", a file that must never change, and
// "away/", a folder outside the game folder's files.
enum class Planted {
  kNothing,
  kPlainFile,
  kFileLink,
  kDanglingLink,
  kHardLink,
  kFifo,
  kEmptyFolder,
  kFullFolder,
};

struct PlantedCase {
  const char* what;
  Planted planted;
  bool reads;   // whether "rb" and "r+b" open it
  bool clears;  // whether a write or a delete gets the name
};

constexpr PlantedCase kPlantedCases[] = {
    {"nothing", Planted::kNothing, false, true},
    {"a plain file", Planted::kPlainFile, true, true},
    {"a link to a file", Planted::kFileLink, false, true},
    {"a dangling link", Planted::kDanglingLink, false, true},
    {"a hard link", Planted::kHardLink, false, true},
    {"a FIFO", Planted::kFifo, false, true},
    {"an empty folder", Planted::kEmptyFolder, false, true},
    {"a folder with a file", Planted::kFullFolder, false, false},
};

void Plant(Planted planted) {
  switch (planted) {
    case Planted::kNothing:
      break;
    case Planted::kPlainFile:
      WriteFileOrDie("own", "earlier run");
      break;
    case Planted::kFileLink:
      ASSERT_EQ(::symlink("outside", "own"), 0);
      break;
    case Planted::kDanglingLink:
      ASSERT_EQ(::symlink("away/made", "own"), 0);
      break;
    case Planted::kHardLink:
      ASSERT_EQ(::link("outside", "own"), 0);
      break;
    case Planted::kFifo:
      ASSERT_EQ(::mkfifo("own", 0600), 0);
      break;
    case Planted::kEmptyFolder:
      ASSERT_EQ(::mkdir("own", 0755), 0);
      break;
    case Planted::kFullFolder:
      ASSERT_EQ(::mkdir("own", 0755), 0);
      WriteFileOrDie("own/kept", "kept");
      break;
  }
}

class PosixOwnFilesTest : public PosixFilesTest {
 protected:
  void SetUp() override {
    WriteFileOrDie("outside", "outside");
    ASSERT_EQ(::mkdir("away", 0755), 0);
  }

  // Nothing but the name "own" changed.
  void ExpectNothingElseChanged(Planted planted) {
    EXPECT_EQ(testing::ReadFileOrDie("outside"), "outside");
    struct stat status;
    ASSERT_EQ(::stat("outside", &status), 0);
    EXPECT_EQ(status.st_nlink,
              planted == Planted::kHardLink && ::lstat("own", &status) == 0 &&
                      S_ISREG(status.st_mode) && status.st_nlink == 2
                  ? 2u
                  : 1u);
    EXPECT_FALSE(testing::FileExists("away/made"));
    if (planted == Planted::kFullFolder) {
      EXPECT_EQ(testing::ReadFileOrDie("own/kept"), "kept");
    }
  }

  // The name holds a plain file of its own with `contents`.
  void ExpectOwnFile(const std::string& contents) {
    struct stat status;
    ASSERT_EQ(::lstat("own", &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_nlink, 1u);
    EXPECT_EQ(testing::ReadFileOrDie("own"), contents);
  }
};

// Writing never goes through what stands at the name: it is cleared and a
// new file made, or the call fails when it cannot go (a folder that is not
// empty); a plain file is emptied in place. The FIFO has no reader: an
// open of it would block.
TEST_F(PosixOwnFilesTest, WritingClearsTheNameOrFails) {
  for (const PlantedCase& c : kPlantedCases) {
    for (const char* mode : {"w", "wb", "w+b"}) {
      SCOPED_TRACE(std::string(c.what) + " " + mode);
      Plant(c.planted);
      std::unique_ptr<File> file = files_->OpenOwn("own", mode);
      ASSERT_EQ(file != nullptr, c.clears);
      if (file != nullptr) {
        ASSERT_EQ(file->Write("new", 3), 3u);
        ASSERT_TRUE(file->Close());
        ExpectOwnFile("new");
      }
      ExpectNothingElseChanged(c.planted);
      std::filesystem::remove_all("own");
    }
  }
}

// Reading back takes a plain file of its own only: a link, a FIFO, a
// folder is missing; a hard link may be read but is not written through.
TEST_F(PosixOwnFilesTest, ReadingBackTakesAPlainFileOnly) {
  for (const PlantedCase& c : kPlantedCases) {
    SCOPED_TRACE(c.what);
    Plant(c.planted);
    std::unique_ptr<File> file = files_->OpenOwn("own", "rb");
    EXPECT_EQ(file != nullptr, c.reads || c.planted == Planted::kHardLink);
    file = files_->OpenOwn("own", "r+b");
    ASSERT_EQ(file != nullptr, c.reads);
    if (file != nullptr) {
      char buffer[32] = {};
      EXPECT_EQ(file->Read(buffer, sizeof(buffer) - 1), 11u);
      EXPECT_STREQ(buffer, "earlier run");
      ASSERT_TRUE(file->Seek(0, File::Whence::kEnd));
      ASSERT_EQ(file->Write("!", 1), 1u);
      ASSERT_TRUE(file->Close());
      ExpectOwnFile("earlier run!");
    }
    ExpectNothingElseChanged(c.planted);
    std::filesystem::remove_all("own");
  }
}

TEST_F(PosixOwnFilesTest, DeletingRemovesTheNameItself) {
  for (const PlantedCase& c : kPlantedCases) {
    SCOPED_TRACE(c.what);
    Plant(c.planted);
    EXPECT_EQ(files_->DeleteOwn("own"),
              c.clears && c.planted != Planted::kNothing);
    struct stat status;
    EXPECT_EQ(::lstat("own", &status) == 0, !c.clears);
    ExpectNothingElseChanged(c.planted);
    std::filesystem::remove_all("own");
  }
}

TEST_F(PosixOwnFilesTest, AnOwnTemporaryIsNewAndOfTheReplacementsPattern) {
  std::string first;
  std::string second;
  ASSERT_TRUE(files_->MakeOwnTemporary(&first));
  ASSERT_TRUE(files_->MakeOwnTemporary(&second));
  EXPECT_NE(first, second);
  for (const std::string& name : {first, second}) {
    EXPECT_TRUE(IsReplacementTemporaryName(name)) << name;
    EXPECT_EQ(testing::ReadFileOrDie(name), "") << name;
  }
}

// Only regular files of the pattern go, in every real folder; a link of
// that name stays, and a link to a folder is not gone into.
TEST_F(PosixOwnFilesTest, LeftoversGoAndNothingThroughALink) {
  WriteFileOrDie("away/tvl1.tmp", "not the game's");
  ASSERT_EQ(::mkdir("game", 0755), 0);
  ASSERT_EQ(::chdir("game"), 0);
  ASSERT_EQ(::mkdir("data", 0755), 0);
  WriteFileOrDie("tvl0badc0de.tmp", "left");
  WriteFileOrDie("data/tvl1A2B.TMP", "left");
  WriteFileOrDie("data/tvl.tmp", "the game's");
  ASSERT_EQ(::symlink("../../away", "data/linked"), 0);
  ASSERT_EQ(::symlink("../away/tvl1.tmp", "tvl2.tmp"), 0);
  ASSERT_EQ(::mkfifo("tvl3.tmp", 0600), 0);

  EXPECT_EQ(files_->RemoveReplacementLeftovers(), 2);

  EXPECT_FALSE(testing::FileExists("tvl0badc0de.tmp"));
  EXPECT_FALSE(testing::FileExists("data/tvl1A2B.TMP"));
  EXPECT_EQ(testing::ReadFileOrDie("../away/tvl1.tmp"), "not the game's");
  EXPECT_EQ(testing::ReadFileOrDie("data/tvl.tmp"), "the game's");
  struct stat status;
  EXPECT_EQ(::lstat("tvl2.tmp", &status), 0);
  EXPECT_EQ(::lstat("tvl3.tmp", &status), 0);
  ASSERT_EQ(::chdir(".."), 0);
}

}  // namespace
}  // namespace tarvolen
