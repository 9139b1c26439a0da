// Two launchers started at once in one game folder. Natively (the batch
// front end) the second waits until the first has ended, then finds
// everything current; under Wine the second shows the first's dialog and
// ends. Without that the two share "TMP" files, and one deletes the archive
// the other has just moved into place.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_name.h"
#include "tests/e2e/posix/game_folder.h"
#include "tests/support/http_test_server.h"

namespace tarvolen::testing {
namespace {

namespace fs = std::filesystem;

// Run with each runner.
class ConcurrentRunTest : public RunnerTest {
 protected:
  // Serves the update "core" from a mirror that drips its archive, and a
  // command file naming it: a launcher holds the folder for as long as the
  // test lets it.
  void ServeSlowUpdate() {
    Source("readme.txt", "slow\n");
    std::string archive = site_.Publish("core", source_, {"readme.txt"});
    Reply slow = FileReply(ReadFileOrDie(site_.folder() + "/" + archive));
    slow.drip_bytes = 1;
    slow.drip_pause_ms = 1000;
    mirror_ = std::make_unique<HttpTestServer>();
    mirror_->Serve("/" + archive, slow);
    site_.WriteCommandFile(
        CommandFile({"server mirror1.test:" + std::to_string(mirror_->port()),
                     Keyword("update") + " core", "run " + Client()}));
  }

  std::unique_ptr<HttpTestServer> mirror_;  // made in the private network
};

TEST_P(ConcurrentRunTest, TwoLaunchersInOneFolderLeaveEveryFileRight) {
  Source("readme.txt", "both\n");
  Source("data/noise.dat", NoiseData(24 << 20, 3));
  Source("data/core.dat", GameData(4 << 20, 4));
  std::string archive =
      site_.Publish("core", source_,
                    {"readme.txt", "data/noise.dat", "data/core.dat"}, "zlib");
  site_.WriteCommandFile(CommandFile(
      {"server 127.0.0.1", Keyword("update") + " core", "run " + Client()}));
  StartNginx();
  InstallClient(Client());
  FolderContents source = ReadFolder(source_);

  // Two launchers unpack 28 MB under Wine: on a loaded machine with two
  // cores a round took over a minute.
  constexpr int kRoundTimeoutMs = 180000;
  runner_->set_longest_run_ms(kRoundTimeoutMs);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (const auto& entry : fs::directory_iterator(game_)) {
      std::string name = entry.path().filename().string();
      if (name != Client() && name != "data" &&
          name != "tarvolen-launcher.exe") {
        fs::remove_all(entry.path());
      }
    }
    fs::remove_all(game_ + "/data");
    fs::create_directories(game_ + "/data");
    std::unique_ptr<LauncherRun> first = StartRun();
    std::unique_ptr<LauncherRun> second = StartRun();
    ASSERT_TRUE(first->WaitForExit(kRoundTimeoutMs)) << first->Errors();
    ASSERT_TRUE(second->WaitForExit(kRoundTimeoutMs)) << second->Errors();
    EXPECT_EQ(first->exit_code(), 0) << first->Errors();
    EXPECT_EQ(second->exit_code(), 0) << second->Errors();
    if (wine()) {
      // One run, one client.
      EXPECT_TRUE(WaitForClient());
      EXPECT_FALSE(
          WaitUntil([&] { return FileExists(ClientRecord(2)); }, 2000));
      EXPECT_EQ(LogCount("Tarvolen Updater: Version "), 1) << Log();
    } else {
      EXPECT_TRUE(
          WaitUntil([&] { return FileExists(ClientRecord(2)); }, 10000));
      // The log is the later run's, and that run had nothing to download.
      EXPECT_TRUE(LogHas("Existing file matches download.  Skipping core\n"))
          << Log();
    }
    FolderContents game = GameFiles();
    for (const auto& [path, contents] : source) {
      EXPECT_TRUE(game[path] == contents) << path;
    }
    EXPECT_TRUE(game[archive] == ReadFileOrDie(site_.folder() + "/" + archive));
    EXPECT_TRUE(TemporaryFiles().empty());
  }
}

TARVOLEN_FOR_EACH_RUNNER(ConcurrentRunTest);

// The second launcher waits, before it touches even the log, until the
// first has ended, then does its own run with the command file served then.
// The first holds the folder in a slow download. Native only: the batch
// front end waits, a second Windows launcher shows the first's dialog and
// ends (held_folder_test.cc).
class WaitingConcurrentRunTest : public ConcurrentRunTest {};

TEST_P(WaitingConcurrentRunTest, TheSecondRunsOnceTheFirstHasEnded) {
  ServeSlowUpdate();
  StartNginx();
  InstallClient(Client());

  std::unique_ptr<LauncherRun> first = StartRun();
  ASSERT_TRUE(WaitForLog("Downloading core from mirror1.test\n", 30000))
      << Log() << first->Errors();
  std::string log = RawLog();
  site_.WriteCommandFile(CommandFile({"server 127.0.0.1", "run " + Client()}));
  std::unique_ptr<LauncherRun> second = StartRun();
  EXPECT_TRUE(second->StillRunsAfter(3000));
  EXPECT_EQ(RawLog(), log);  // the log while the first holds the folder
  EXPECT_FALSE(ClientStarted());

  first->Stop();
  ASSERT_TRUE(first->WaitForExit(10000)) << first->Errors();
  EXPECT_TRUE(first->stopped());
  EXPECT_EQ(first->exit_code(), 0);
  ASSERT_TRUE(second->WaitForExit(60000)) << second->Errors();
  EXPECT_FALSE(second->stopped());
  EXPECT_EQ(second->exit_code(), 0) << second->Errors();
  EXPECT_EQ(Launch(1),
            (std::vector<std::string>{"client", "-launcher=Lch-TS-20081214"}));
}

INSTANTIATE_TEST_SUITE_P(
    Native, WaitingConcurrentRunTest,
    ::testing::ValuesIn(RunnerIfUnderTest(RunnerKind::kNative)));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WaitingConcurrentRunTest);

// The native launcher ends on SIGTERM while it waits.
class NativeConcurrentRunTest : public GameFolderTest {};

TEST_F(NativeConcurrentRunTest,
       TheSecondWaitsWithoutTouchingTheFolderUntilCancel) {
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
  EXPECT_TRUE(second->StillRunsAfter(2000));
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
