#include "platform/folder_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/fakes.h"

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

TEST(FolderHoldTest, ATryOnAHeldFolderGivesUpAtOnceAnotherFolderIsFree) {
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

}  // namespace
}  // namespace tarvolen
