// Two launchers started at once in one game folder: the second waits until
// the first has ended, then finds everything current. Without that wait the
// two share "TMP" files, and one deletes the archive the other has just
// moved into place.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_name.h"
#include "tests/e2e/posix/game_folder.h"
#include "tests/support/http_test_server.h"

namespace tarvolen::testing {
namespace {

namespace fs = std::filesystem;

class ConcurrentRunTest : public GameFolderTest {};

TEST_F(ConcurrentRunTest, TwoLaunchersInOneFolderLeaveEveryFileRight) {
  Source("readme.txt", "both\n");
  Source("data/noise.dat", NoiseData(24 << 20, 3));
  Source("data/core.dat", GameData(4 << 20, 4));
  std::string archive =
      site_.Publish("core", source_,
                    {"readme.txt", "data/noise.dat", "data/core.dat"}, "zlib");
  ServeCommandFile({"127.0.0.1"});
  StartNginx();
  InstallClient();
  FolderContents source = ReadFolder(source_);

  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (const auto& entry : fs::directory_iterator(game_)) {
      std::string name = entry.path().filename().string();
      if (name != "client" && name != "data") fs::remove_all(entry.path());
    }
    fs::remove_all(game_ + "/data");
    fs::create_directories(game_ + "/data");
    std::unique_ptr<ChildProcess> first = StartLauncher();
    std::unique_ptr<ChildProcess> second = StartLauncher();
    ASSERT_TRUE(first->WaitForExit(60000));
    ASSERT_TRUE(second->WaitForExit(60000));
    EXPECT_EQ(first->exit_code(), 0) << first->Errors();
    EXPECT_EQ(second->exit_code(), 0) << second->Errors();
    EXPECT_TRUE(
        WaitUntil([&] { return FileExists(game_ + "/launch-2.nice"); }, 10000));
    // The log is the later run's, and that run had nothing to download.
    EXPECT_TRUE(LogHas("Existing file matches download.  Skipping core\n"))
        << Log();
    FolderContents game = GameFiles();
    for (const auto& [path, contents] : source) {
      EXPECT_TRUE(game[path] == contents) << path;
    }
    EXPECT_TRUE(game[archive] == ReadFileOrDie(site_.folder() + "/" + archive));
    EXPECT_TRUE(TemporaryFiles().empty());
  }
}

TEST_F(ConcurrentRunTest, TheSecondWaitsWithoutTouchingTheFolderUntilCancel) {
  Source("readme.txt", "slow\n");
  std::string archive = site_.Publish("core", source_, {"readme.txt"});
  HttpTestServer mirror;
  Reply slow = FileReply(ReadFileOrDie(site_.folder() + "/" + archive));
  slow.drip_bytes = 1;
  slow.drip_pause_ms = 1000;
  mirror.Serve("/" + archive, slow);
  ServeCommandFile({"mirror1.test:" + std::to_string(mirror.port())});
  StartNginx();
  InstallClient();

  std::unique_ptr<ChildProcess> first = StartLauncher();
  ASSERT_TRUE(WaitForLog("Downloading core from mirror1.test\n", 20000));
  std::string log = Log();
  std::unique_ptr<ChildProcess> second = StartLauncher();
  EXPECT_FALSE(second->WaitForExit(2000));
  EXPECT_EQ(Log(), log);  // not truncated by the second
  second->Signal(SIGTERM);
  ASSERT_TRUE(second->WaitForExit(5000));
  EXPECT_EQ(second->exit_code(), 0);
  EXPECT_EQ(Log(), log);
  first->Signal(SIGTERM);
  ASSERT_TRUE(first->WaitForExit(5000));
  EXPECT_EQ(first->exit_code(), 0);
  EXPECT_FALSE(ClientStarted());
}

}  // namespace
}  // namespace tarvolen::testing
