#include "platform/folder_lock.h"

#include <windows.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/fakes.h"
#include "tests/support/wine.h"

namespace tarvolen {
namespace {

using testing::RunUnixCommand;
using testing::ShellWord;
using testing::UnixPath;

// True when a thread of its own could take the hold of the working folder
// while this one may hold it (a mutex taken by the calling thread would be
// taken again). The thread ends at once, so what it took goes with it.
bool AnotherThreadCanHold() {
  bool taken = false;
  std::thread([&] {
    taken = NewNativeFolderHold()->TryHoldWorkingFolder() ==
            FolderHold::Attempt::kHeld;
  }).join();
  return taken;
}

std::string KeyIn(const std::string& folder) {
  char previous[MAX_PATH];
  GetCurrentDirectoryA(sizeof(previous), previous);
  if (!SetCurrentDirectoryA(folder.c_str())) return "cannot enter " + folder;
  std::string key = WorkingFolderKey();
  SetCurrentDirectoryA(previous);
  return key;
}

// A drive letter of the Wine prefix standing for a folder, as `subst`
// makes one on Windows: a link in the prefix's dosdevices. Gone with the
// object.
class MappedDrive {
 public:
  explicit MappedDrive(const std::string& folder) {
    const char* prefix = std::getenv("WINEPREFIX");
    std::string target = UnixPath(std::wstring(folder.begin(), folder.end()));
    if (prefix == nullptr || target.empty()) return;
    for (char letter = 'q'; letter <= 'y'; ++letter) {
      std::string root = std::string(1, letter) + ":\\";
      if (GetDriveTypeA(root.c_str()) != DRIVE_NO_ROOT_DIR) continue;
      link_ = std::string(prefix) + "/dosdevices/" + letter + ":";
      if (RunUnixCommand("ln -s " + ShellWord(target) + " " + ShellWord(link_),
                         [&] {
                           return GetFileAttributesA(root.c_str()) !=
                                  INVALID_FILE_ATTRIBUTES;
                         })) {
        root_ = root;
      }
      return;
    }
  }
  ~MappedDrive() {
    if (link_.empty()) return;
    std::string root = root_;
    RunUnixCommand("rm -f " + ShellWord(link_), [&] {
      return root.empty() ||
             GetFileAttributesA(root.c_str()) == INVALID_FILE_ATTRIBUTES;
    });
  }

  // "X:\" of the folder, or empty when it could not be mapped.
  const std::string& root() const { return root_; }

 private:
  std::string link_;
  std::string root_;
};

TEST(Win32FolderHoldTest, EverySpellingOfTheFolderMeetsOneHold) {
  if (!testing::UnderWine()) GTEST_SKIP() << "maps drives of a Wine prefix";
  testing::ScopedTempDir dir;
  ASSERT_TRUE(CreateDirectoryA("Game", nullptr));
  std::string folder = dir.path() + "\\Game";
  MappedDrive drive(folder);
  ASSERT_FALSE(drive.root().empty()) << "no drive letter for " << folder;

  std::string key = KeyIn("Game");
  ASSERT_NE(key.find('-'), std::string::npos) << key;
  const std::string spellings[] = {
      folder,
      dir.path() + "/game",
      dir.path() + "\\GAME\\.",
      drive.root(),
      drive.root().substr(0, 2) + "\\sub\\..",
  };
  ASSERT_TRUE(CreateDirectoryA("Game\\sub", nullptr));
  for (const std::string& spelling : spellings) {
    EXPECT_EQ(KeyIn(spelling), key) << spelling;
  }

  ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
  std::promise<void> release;
  std::promise<bool> taken;
  std::thread first([&] {
    taken.set_value(NewNativeFolderHold()->TryHoldWorkingFolder() ==
                    FolderHold::Attempt::kHeld);
    release.get_future().wait();
  });
  ASSERT_TRUE(taken.get_future().get());
  for (const std::string& spelling : spellings) {
    ASSERT_TRUE(SetCurrentDirectoryA(spelling.c_str())) << spelling;
    EXPECT_FALSE(AnotherThreadCanHold()) << spelling;
  }
  release.set_value();
  first.join();
  // The first holder's thread ended without letting go: the hold is free.
  EXPECT_TRUE(AnotherThreadCanHold());
  SetCurrentDirectoryA(dir.path().c_str());
}

}  // namespace
}  // namespace tarvolen
