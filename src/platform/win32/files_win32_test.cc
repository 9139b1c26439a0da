#include "platform/files.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/fakes.h"
#include "tests/support/symbolic_link.h"
#include "tests/support/wait_limit.h"
#include "tests/support/wine.h"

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

constexpr CreateOptions kReplace = {.make_folders = true,
                                    .replace_on_close = true};

// The "tvl" files of `folder`: the replacements' temporary files.
int TemporaryFileCount(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\tvl*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do {
    ++count;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return count;
}

// Until Close() the target is the old file, whole; a replacement given up
// leaves it so, and no temporary file. A folder or a read-only file at the
// name is never replaced.
TEST_F(Win32FilesTest, AReplacementTakesTheNameOnlyWhenClosed) {
  WriteFileOrDie("data.bin", "old contents");
  std::unique_ptr<File> file = files_->CreateInGameFolder("data.bin", kReplace);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->Write("new", 3), 3u);
  ASSERT_TRUE(file->Flush());
  EXPECT_EQ(ReadFileOrDie("data.bin"), "old contents");
  EXPECT_EQ(TemporaryFileCount("."), 1);
  ASSERT_TRUE(file->Close());
  EXPECT_EQ(ReadFileOrDie("data.bin"), "new");
  EXPECT_EQ(TemporaryFileCount("."), 0);

  file = files_->CreateInGameFolder("maps\\deep\\a.map", kReplace);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->Write("half", 4), 4u);
  file.reset();
  EXPECT_FALSE(FileExists("maps\\deep\\a.map"));
  EXPECT_EQ(TemporaryFileCount("maps\\deep"), 0);

  WriteFileOrDie("locked.bin", "read-only");
  ASSERT_TRUE(SetFileAttributesA("locked.bin", FILE_ATTRIBUTE_READONLY));
  for (const char* path : {"locked.bin", "maps", "maps\\deep\\", "data.bin\\x",
                           "..\\x", ""}) {
    EXPECT_EQ(files_->CreateInGameFolder(path, kReplace), nullptr) << path;
  }
  EXPECT_EQ(ReadFileOrDie("locked.bin"), "read-only");
  SetFileAttributesA("locked.bin", FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(TemporaryFileCount("."), 0);
}

// The child of the set-aside test: this test binary again, running only the
// test below, which says it runs and waits until it is let go.
constexpr char kHoldVariable[] = "TARVOLEN_CHILD_HOLD";
constexpr char kHoldFilter[] =
    "--gtest_filter=Win32FilesChild.DISABLED_RunsUntilLetGo "
    "--gtest_also_run_disabled_tests";

// Writes "running", then runs until "let-go" appears (a minute at most).
TEST(Win32FilesChild, DISABLED_RunsUntilLetGo) {
  if (std::getenv(kHoldVariable) == nullptr) {
    GTEST_SKIP() << "runs only as the set-aside test's child";
  }
  WriteFileOrDie("running", "");
  for (int tenths = 0; tenths < 600 && !FileExists("let-go"); ++tenths) {
    Sleep(100);
  }
}

bool WaitForFile(const std::string& path) {
  const int tenths_limit = testing::WaitLimitMs(60000) / 100;
  for (int tenths = 0; tenths < tenths_limit; ++tenths) {
    if (FileExists(path)) return true;
    Sleep(100);
  }
  return false;
}

// A running program cannot be replaced but can be renamed: it goes to the
// first free slot at the top of the game folder and the new file takes its
// name; once it has ended, the slot can be deleted.
TEST_F(Win32FilesTest, AReplacedRunningProgramIsSetAside) {
  char self[MAX_PATH];
  DWORD size = GetModuleFileNameA(nullptr, self, sizeof(self));
  ASSERT_TRUE(size > 0 && size < sizeof(self));
  ASSERT_TRUE(CreateDirectoryA("bin", nullptr));
  ASSERT_TRUE(CopyFileA(self, "bin\\client.exe", TRUE));
  WriteFileOrDie("tarvolen.old.0", "taken");
  ASSERT_TRUE(SetEnvironmentVariableA(kHoldVariable, "1"));
  std::string command_line = std::string("bin\\client.exe ") + kHoldFilter;
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child = {};
  ASSERT_TRUE(CreateProcessA(nullptr, command_line.data(), nullptr, nullptr,
                             FALSE, 0, nullptr, nullptr, &startup, &child));
  SetEnvironmentVariableA(kHoldVariable, nullptr);
  CloseHandle(child.hThread);
  ASSERT_TRUE(WaitForFile("running"));
  const size_t program_size = std::filesystem::file_size(self);

  // A link to it is replaced itself or not at all: what it points to is
  // never set aside (under Wine renaming a link renames its target).
  {
    testing::ScopedSymbolicLink link("bin\\client.exe", "bin\\link.exe");
    ASSERT_TRUE(link.made());
    std::unique_ptr<File> file =
        files_->CreateInGameFolder("bin\\link.exe", kReplace);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->Write("over the link", 13), 13u);
    file->Close();
    EXPECT_EQ(ReadFileOrDie("bin\\client.exe").size(), program_size);
    EXPECT_FALSE(FileExists("tarvolen.old.1"));
  }

  std::unique_ptr<File> file =
      files_->CreateInGameFolder("bin\\client.exe", kReplace);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->Write("the new client", 14), 14u);
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(ReadFileOrDie("bin\\client.exe"), "the new client");
  EXPECT_EQ(ReadFileOrDie("tarvolen.old.0"), "taken");
  std::string aside = ReadFileOrDie("tarvolen.old.1");
  EXPECT_EQ(aside.size(), program_size);
  EXPECT_EQ(TemporaryFileCount("bin"), 0);

  WriteFileOrDie("let-go", "");
  EXPECT_EQ(WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
  CloseHandle(child.hProcess);
  bool deleted = false;
  for (int tenths = 0; tenths < 100 && !deleted; ++tenths) {
    deleted = files_->DeleteInGameFolder("tarvolen.old.1");
    if (!deleted) Sleep(100);
  }
  EXPECT_TRUE(deleted);
}

// Under Wine: the prefix's COM1 and AUX stand for a regular file of the
// test for the life of the object, so that no case can reach a real serial
// port, and a name that would still open as a device reads that file.
class WineDevicesAsFiles {
 public:
  explicit WineDevicesAsFiles(const std::string& file) {
    const char* prefix = std::getenv("WINEPREFIX");
    std::string target = Unix(file);
    if (prefix == nullptr || target.empty()) return;
    devices_ = std::string(prefix) + "/dosdevices/";
    std::string command;
    for (const char* device : {"com1", "aux"}) {
      std::string link = testing::ShellWord(devices_ + device);
      command += "mv " + link + " " + link + ".saved 2>/dev/null; ln -s " +
                 testing::ShellWord(target) + " " + link + "; ";
    }
    mapped_ = Run(command);
  }
  ~WineDevicesAsFiles() {
    if (devices_.empty()) return;
    std::string command;
    for (const char* device : {"com1", "aux"}) {
      std::string link = testing::ShellWord(devices_ + device);
      command += "rm -f " + link + "; mv " + link + ".saved " + link +
                 " 2>/dev/null; ";
    }
    Run(command);
  }

  bool mapped() const { return mapped_; }

  // The Unix path of a file or folder of the working directory.
  static std::string Unix(const std::string& name) {
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(name.c_str(), sizeof(full), full, nullptr);
    if (length == 0 || length >= sizeof(full)) return std::string();
    return testing::UnixPath(std::wstring(full, full + length));
  }

  // Runs `command`, then waits until a marker it leaves appears.
  static bool Run(const std::string& command) {
    const char kMarker[] = "unix-command.done";
    DeleteFileA(kMarker);
    std::string marker = Unix(kMarker);
    return !marker.empty() &&
           testing::RunUnixCommand(
               command + "touch " + testing::ShellWord(marker),
               [&] {
                 return GetFileAttributesA(kMarker) != INVALID_FILE_ATTRIBUTES;
               }) &&
           DeleteFileA(kMarker);
  }

 private:
  std::string devices_;
  bool mapped_ = false;
};

// Under Wine: a FIFO, a link to it and a link to /dev/zero in the working
// directory for the life of the object. Removed from the Unix side, since
// a removal through Wine would open them.
class WineSpecialFiles {
 public:
  WineSpecialFiles()
      : folder_(testing::ShellWord(WineDevicesAsFiles::Unix("."))),
        made_(WineDevicesAsFiles::Run("cd " + folder_ +
                                      " && mkfifo fifo && ln -s /dev/zero zero "
                                      "&& ln -s fifo fifo-link; ")) {}
  ~WineSpecialFiles() {
    WineDevicesAsFiles::Run("rm -f " + folder_ + "/fifo " + folder_ +
                            "/fifo-link " + folder_ + "/zero; ");
  }

  bool made() const { return made_; }

 private:
  std::string folder_;
  bool made_;
};

// What can stand at the name of one of the launcher's own files, as
// another account would plant it: each at "own" beside "outside", a file
// that must never change, and "away", a folder where nothing may appear.
// The links and the FIFO are made on the Unix side (Wine's own links are
// no-ops) and only under Wine.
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
  bool unix_side;  // made by a Unix command
  bool reads;      // whether "rb" opens it
  bool clears;     // whether a write or a delete gets the name
};

constexpr PlantedCase kPlantedCases[] = {
    {"nothing", Planted::kNothing, false, false, true},
    {"a plain file", Planted::kPlainFile, false, true, true},
    {"a link to a file", Planted::kFileLink, true, false, true},
    {"a dangling link", Planted::kDanglingLink, true, false, true},
    {"a hard link", Planted::kHardLink, false, true, true},
    // Wine lets a Windows program neither open a FIFO nor rename or delete
    // over one: it stays, and the launcher writes beside it.
    {"a FIFO", Planted::kFifo, true, false, false},
    {"an empty folder", Planted::kEmptyFolder, false, false, true},
    {"a folder with a file", Planted::kFullFolder, false, false, false},
};

class Win32OwnFilesTest : public Win32FilesTest {
 protected:
  void SetUp() override {
    WriteFileOrDie("outside", "outside");
    ASSERT_TRUE(CreateDirectoryA("away", nullptr));
  }
  void TearDown() override { Clear(); }

  // False (the case skipped) when it needs the Unix side and there is none.
  bool Plant(const PlantedCase& c) {
    if (c.unix_side && !testing::UnderWine()) return false;
    const std::string folder =
        testing::ShellWord(WineDevicesAsFiles::Unix("."));
    switch (c.planted) {
      case Planted::kNothing:
        break;
      case Planted::kPlainFile:
        WriteFileOrDie("own", "earlier run");
        break;
      case Planted::kFileLink:
        EXPECT_TRUE(WineDevicesAsFiles::Run("cd " + folder +
                                            " && ln -s outside own; "));
        break;
      case Planted::kDanglingLink:
        EXPECT_TRUE(WineDevicesAsFiles::Run("cd " + folder +
                                            " && ln -s away/made own; "));
        break;
      case Planted::kHardLink:
        EXPECT_TRUE(CreateHardLinkA("own", "outside", nullptr));
        break;
      case Planted::kFifo:
        EXPECT_TRUE(
            WineDevicesAsFiles::Run("cd " + folder + " && mkfifo own; "));
        break;
      case Planted::kEmptyFolder:
        EXPECT_TRUE(CreateDirectoryA("own", nullptr));
        break;
      case Planted::kFullFolder:
        EXPECT_TRUE(CreateDirectoryA("own", nullptr));
        WriteFileOrDie("own/kept", "kept");
        break;
    }
    return true;
  }

  // Removes what stands at "own" from the Unix side, never through it.
  static void Clear() {
    if (testing::UnderWine()) {
      WineDevicesAsFiles::Run(
          "rm -rf " + testing::ShellWord(WineDevicesAsFiles::Unix(".")) +
          "/own; ");
    } else {
      std::error_code error;
      std::filesystem::remove_all("own", error);
    }
  }

  // Nothing but the name "own" changed.
  static void ExpectNothingElseChanged(const PlantedCase& c) {
    EXPECT_EQ(ReadFileOrDie("outside"), "outside");
    EXPECT_FALSE(FileExists("away\\made"));
    if (c.planted == Planted::kFullFolder) {
      EXPECT_EQ(ReadFileOrDie("own\\kept"), "kept");
    }
  }

  // How many names the file "outside" has.
  static DWORD LinksOfOutside() {
    HANDLE handle = CreateFileA("outside", 0, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info = {};
    GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    return info.nNumberOfLinks;
  }

  // The name holds a plain file of its own with `contents`.
  static void ExpectOwnFile(const std::string& contents) {
    DWORD attributes = GetFileAttributesA("own");
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(
        attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
        0u);
    EXPECT_EQ(ReadFileOrDie("own"), contents);
    EXPECT_EQ(LinksOfOutside(), 1u);
  }
};

// Writing never goes through what stands at the name: it is replaced by a
// new file, or the call fails when it cannot go (a folder that is not
// empty); a plain file is emptied in place.
TEST_F(Win32OwnFilesTest, WritingReplacesTheNameOrFails) {
  for (const PlantedCase& c : kPlantedCases) {
    for (const char* mode : {"w", "wb", "w+b"}) {
      SCOPED_TRACE(std::string(c.what) + " " + mode);
      if (!Plant(c)) continue;
      std::unique_ptr<File> file = files_->OpenOwn("own", mode);
      ASSERT_EQ(file != nullptr, c.clears);
      if (file != nullptr) {
        ASSERT_EQ(file->Write("new", 3), 3u);
        ASSERT_TRUE(file->Close());
        ExpectOwnFile("new");
      }
      ExpectNothingElseChanged(c);
      Clear();
    }
  }
}

// Reading back takes a file on the disk of that very name only: a link, a
// FIFO, a folder is missing; a hard link may be read, not written.
TEST_F(Win32OwnFilesTest, ReadingBackTakesAPlainFileOnly) {
  for (const PlantedCase& c : kPlantedCases) {
    SCOPED_TRACE(c.what);
    if (!Plant(c)) continue;
    std::unique_ptr<File> file = files_->OpenOwn("own", "rb");
    ASSERT_EQ(file != nullptr, c.reads);
    file.reset();
    file = files_->OpenOwn("own", "r+b");
    ASSERT_EQ(file != nullptr, c.planted == Planted::kPlainFile);
    if (file != nullptr) {
      char buffer[32] = {};
      EXPECT_EQ(file->Read(buffer, sizeof(buffer) - 1), 11u);
      EXPECT_STREQ(buffer, "earlier run");
      ASSERT_TRUE(file->Seek(0, File::Whence::kEnd));
      ASSERT_EQ(file->Write("!", 1), 1u);
      ASSERT_TRUE(file->Close());
      ExpectOwnFile("earlier run!");
    }
    ExpectNothingElseChanged(c);
    Clear();
  }
}

// Deleting removes the name itself: never what a link points to, never
// what a folder holds.
TEST_F(Win32OwnFilesTest, DeletingRemovesTheNameItself) {
  for (const PlantedCase& c : kPlantedCases) {
    SCOPED_TRACE(c.what);
    if (!Plant(c)) continue;
    const bool deleted = files_->DeleteOwn("own");
    if (c.planted != Planted::kDanglingLink) {
      // Under Wine a dangling link shows as nothing at all.
      EXPECT_EQ(deleted, c.clears && c.planted != Planted::kNothing);
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("own", &found);
    EXPECT_EQ(search != INVALID_HANDLE_VALUE, !c.clears);
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    if (c.clears) {
      EXPECT_EQ(LinksOfOutside(), 1u);
    }
    ExpectNothingElseChanged(c);
    Clear();
  }
}

// A local file that is no file counts as missing: a device by its name,
// wherever it stands and with any extension, or a pipe or device reached
// through a link.
TEST_F(Win32FilesTest, OnlyAFileOnADiskOpensForReading) {
  WriteFileOrDie("device.txt", "a device");
  std::unique_ptr<WineDevicesAsFiles> devices;
  std::unique_ptr<WineSpecialFiles> special;
  if (testing::UnderWine()) {
    devices = std::make_unique<WineDevicesAsFiles>("device.txt");
    ASSERT_TRUE(devices->mapped());
    special = std::make_unique<WineSpecialFiles>();
    ASSERT_TRUE(special->made());
  }
  ASSERT_TRUE(CreateDirectoryA("sub", nullptr));
  const char* const kNames[] = {"console.txt", "com10.txt", "nullish",
                                "com0.dat",    "auxiliary", "sub\\lpt.dat",
                                "prn_list",    "conin.txt"};
  for (const char* name : kNames) WriteFileOrDie(name, name);
  struct Case {
    const char* path;
    const char* read;  // null: does not open
  } cases[] = {
      {"NUL", nullptr},           {"nul", nullptr},
      {"nul.txt", nullptr},       {"Nul .dat", nullptr},
      {"sub\\aux.dat", nullptr},  {"sub/COM1", nullptr},
      {"Com1", nullptr},          {"AUX", nullptr},
      {"com9.log", nullptr},      {"LPT1", nullptr},
      {"lpt9.x.y", nullptr},      {"CON", nullptr},
      {"PRN.txt", nullptr},       {"CONIN$", nullptr},
      {"conout$", nullptr},       {".\\NUL", nullptr},
      {"C:NUL", nullptr},         {"sub", nullptr},
      {"device.txt", "a device"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"r", "rb"}) {
      std::unique_ptr<File> file = files_->Open(c.path, mode);
      if (c.read == nullptr) {
        EXPECT_EQ(file, nullptr) << c.path << " " << mode;
        continue;
      }
      ASSERT_NE(file, nullptr) << c.path << " " << mode;
      char buffer[32] = {};
      file->Read(buffer, sizeof(buffer) - 1);
      EXPECT_STREQ(buffer, c.read) << c.path << " " << mode;
    }
  }
  for (const char* name : kNames) {
    std::unique_ptr<File> file = files_->Open(name, "rb");
    ASSERT_NE(file, nullptr) << name;
    char buffer[32] = {};
    file->Read(buffer, sizeof(buffer) - 1);
    EXPECT_STREQ(buffer, name);
  }
  if (special != nullptr) {
    for (const char* link : {"fifo", "fifo-link", "zero"}) {
      EXPECT_EQ(files_->Open(link, "rb"), nullptr) << link;
    }
  }
  // Writing is as before.
  std::unique_ptr<File> log = files_->Open("log.txt", "w");
  ASSERT_NE(log, nullptr);
}

// The stamp is the file's size and its last write time in nanoseconds
// since 1970 (Windows keeps 100-nanosecond ticks since 1601); what is not a
// file has none.
TEST_F(Win32FilesTest, StatGivesSizeAndTimeOfAFileOnly) {
  WriteFileOrDie("game.dat", "twelve bytes");
  {
    HANDLE handle =
        CreateFileA("game.dat", FILE_WRITE_ATTRIBUTES, 0, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    // 1700000000.1234567 s after 1970.
    const uint64_t ticks = (1700000000ull + 11644473600ull) * 10000000ull +
                           1234567ull;
    FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    EXPECT_TRUE(SetFileTime(handle, nullptr, nullptr, &time));
    CloseHandle(handle);
  }
  ASSERT_TRUE(CreateDirectoryA("maps", nullptr));
  WriteFileOrDie("maps/a.map", "");
  const FileStamp kGame{12, 1700000000, 123456700};
  for (const char* path : {"game.dat", ".\\game.dat", "GAME.DAT"}) {
    FileStamp stamp;
    EXPECT_TRUE(files_->Stat(path, &stamp)) << path;
    EXPECT_EQ(stamp, kGame) << path;
  }
  FileStamp stamp;
  EXPECT_TRUE(files_->Stat("maps/a.map", &stamp));
  EXPECT_EQ(stamp.size, 0);
  for (const char* path : {"maps", "missing", "NUL", "maps\\nul.txt"}) {
    stamp = kGame;
    EXPECT_FALSE(files_->Stat(path, &stamp)) << path;
    EXPECT_EQ(stamp, kGame) << path;
  }
}

}  // namespace
}  // namespace tarvolen
