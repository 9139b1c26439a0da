#include "platform/folder_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/fakes.h"
#include "tests/support/symbolic_link.h"

namespace tarvolen {
namespace {

namespace fs = std::filesystem;
using testing::ScopedTempDir;

// A hold tried by another thread: a Windows mutex belongs to a thread, which
// may take it again.
FolderHold::Attempt TryHoldOnAnotherThread() {
  FolderHold::Attempt attempt = FolderHold::Attempt::kFailed;
  std::thread([&] {
    attempt = NewNativeFolderHold()->TryHoldWorkingFolder();
  }).join();
  return attempt;
}

TEST(FolderHoldTryTest, ATryOnAHeldFolderGivesUpAtOnceAnotherFolderIsFree) {
  ScopedTempDir folder;
  std::unique_ptr<FolderHold> holder = NewNativeFolderHold();
  ASSERT_EQ(holder->TryHoldWorkingFolder(), FolderHold::Attempt::kHeld);
  EXPECT_EQ(TryHoldOnAnotherThread(), FolderHold::Attempt::kHeldByAnother);
  ScopedTempDir other;
  EXPECT_EQ(TryHoldOnAnotherThread(), FolderHold::Attempt::kHeld);
}

TEST(WorkingFolderKeyTest, IsTheSameForTheFolderAndAnotherForAnotherFolder) {
  ScopedTempDir folder;
  const std::string key = WorkingFolderKey();
  ASSERT_FALSE(key.empty());
  EXPECT_LE(key.size(), 40u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz-"),
            std::string::npos)
      << key;
  fs::create_directory("sub");
  fs::current_path("sub");
  EXPECT_NE(WorkingFolderKey(), key);
  fs::current_path("..");
  EXPECT_EQ(WorkingFolderKey(), key);
}


// Tries the hold of the working folder on a thread of its own, which keeps
// what it took until the object goes (a Windows mutex belongs to the thread
// that took it).
class HoldingThread {
 public:
  HoldingThread()
      : thread_([this] {
          std::unique_ptr<FolderHold> hold = NewNativeFolderHold();
          taken_.set_value(hold->TryHoldWorkingFolder() ==
                            FolderHold::Attempt::kHeld);
          release_.get_future().wait();
        }) {}
  ~HoldingThread() {
    release_.set_value();
    thread_.join();
  }

  bool Taken() { return taken_.get_future().get(); }

 private:
  std::promise<bool> taken_;
  std::promise<void> release_;
  std::thread thread_;
};

class FolderHoldTest : public ::testing::Test {
 protected:
  // The key of `folder` as the hold sees it with `folder` as the working
  // directory.
  std::string KeyIn(const fs::path& folder) {
    fs::current_path(folder);
    std::string key = WorkingFolderKey();
    fs::current_path(dir_.path());
    return key;
  }

  testing::ScopedTempDir dir_;
};

TEST_F(FolderHoldTest, AFolderReachedThroughALinkIsTheSameFolder) {
  fs::create_directory("game");
  fs::create_directory("other");
  testing::ScopedSymbolicLink link("game", "game-link");
  ASSERT_TRUE(link.made());

  std::string key = KeyIn("game");
  EXPECT_FALSE(key.empty());
  EXPECT_EQ(KeyIn("game-link"), key);
  EXPECT_NE(KeyIn("other"), key);

  fs::current_path("game");
  HoldingThread first;
  ASSERT_TRUE(first.Taken());
  fs::current_path(fs::path(dir_.path()) / "game-link");
  HoldingThread second;
  EXPECT_FALSE(second.Taken());
  fs::current_path(fs::path(dir_.path()) / "other");
  HoldingThread elsewhere;
  EXPECT_TRUE(elsewhere.Taken());
  fs::current_path(dir_.path());
}

// Names outside the ANSI code page (both "??" there) are two folders.
TEST_F(FolderHoldTest, TwoFoldersOfNamesBeyondTheCodePageAreTwoHolds) {
  fs::path japanese(u8"\u65e5\u672c");
  fs::path chinese(u8"\u4e2d\u6587");
  fs::create_directory(japanese);
  fs::create_directory(chinese);
  EXPECT_NE(KeyIn(japanese), KeyIn(chinese));

  fs::current_path(japanese);
  HoldingThread first;
  ASSERT_TRUE(first.Taken());
  fs::current_path(fs::path(dir_.path()) / chinese);
  HoldingThread second;
  EXPECT_TRUE(second.Taken());
  HoldingThread third;
  EXPECT_FALSE(third.Taken());
  fs::current_path(dir_.path());
}

}  // namespace
}  // namespace tarvolen
