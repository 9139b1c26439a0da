// Download servers that misbehave: the launcher gets the update from a
// mirror that works, or keeps trying without losing anything until the
// player cancels.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_name.h"
#include "tests/e2e/posix/game_folder.h"
#include "tests/support/http_test_server.h"

namespace tarvolen::testing {
namespace {

constexpr int kCancelWaitMs = 10000;

class ServerFaultTest : public GameFolderTest {
 protected:
  std::string Mirror(const char* host, const HttpTestServer& server) {
    return std::string(host) + ":" + std::to_string(server.port());
  }

  // Faults of the mirror tried first (index 1); the one at index 0 serves
  // the right archive.
  void ExpectFaultyMirrorsPassedOver();

  const std::string archive_ = ArchiveLocalName("core");
};

void ServerFaultTest::ExpectFaultyMirrorsPassedOver() {
  FolderContents first = InstallFirstVersion();
  FolderContents expected;
  std::string archive = SecondVersion(&expected);
  std::string wrong = archive;
  wrong[wrong.size() / 2] ^= 0x20;  // same header, one byte off

  Reply endless = FileReply(archive);
  endless.headers = {"X-Padding: " + std::string(2100, 'p')};
  Reply reset = FileReply(archive);
  reset.body_limit = archive.size() / 2;
  reset.after = Reply::After::kReset;
  Reply cut = FileReply(archive);
  cut.body_limit = archive.size() - 1000;
  Reply dripped_reset = reset;
  dripped_reset.drip_bytes = 64 * 1024;
  dripped_reset.drip_pause_ms = 5;
  struct Case {
    const char* fault;
    Reply reply;
    std::string warning;
  } cases[] = {
      {"endless headers", endless,
       "Warning: Bad HTTP headers from mirror2.test"},
      {"reset in the body", reset,
       "Warning: Error 1:104 receiving data from mirror2.test (3)"},
      {"reset after a drip", dripped_reset,
       "Warning: Error 1:104 receiving data from mirror2.test (3)"},
      {"body cut short", cut,
       "Warning: Download of " + archive_ + " from mirror2.test ended after " +
           std::to_string(archive.size() - 1000) + " of " +
           std::to_string(archive.size()) + " bytes"},
      {"wrong archive", FileReply(wrong),
       "Warning: downloaded file " + archive_ + " has bad checksum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    WriteFileOrDie(game_ + "/" + archive_, first.at(archive_));
    HttpTestServer good;
    HttpTestServer faulty;
    good.Serve("/" + archive_, FileReply(archive));
    faulty.Serve("/" + archive_, c.reply);
    ServeCommandFile(
        {Mirror("mirror1.test", good), Mirror("mirror2.test", faulty)});

    ASSERT_EQ(RunLauncher(), 0) << last_errors_;
    EXPECT_TRUE(LogHas(c.warning + "\n")) << Log();
    EXPECT_EQ(faulty.RequestCount("/" + archive_), 1);
    EXPECT_EQ(good.RequestCount("/" + archive_), 1);
    FolderContents installed = GameFiles();
    installed.erase("tarvolen.installed");  // the incremental mode's record
    expected.erase("tarvolen.installed");
    EXPECT_TRUE(installed == expected);
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_TRUE(WaitForClient());
    std::remove((game_ + "/launch-1.args").c_str());
    std::remove((game_ + "/launch-1.nice").c_str());
  }
}

TEST_F(ServerFaultTest, AFaultyMirrorIsPassedOverForOneThatWorks) {
  ExpectFaultyMirrorsPassedOver();
}

// The incremental launcher, which extracts an archive as it arrives: what
// it extracted of a body given up (cut, reset, a bad checksum) goes, and
// the archive of the mirror that works is extracted after its download.
class IncrementalServerFaultTest : public ServerFaultTest {
 protected:
  bool Incremental() const override { return true; }
};

TEST_F(IncrementalServerFaultTest, AFaultyMirrorIsPassedOverForOneThatWorks) {
  ExpectFaultyMirrorsPassedOver();
}

// Faults that hold the launcher until the player cancels: the installed
// game stays as it was and no partial download is left behind.
TEST_F(ServerFaultTest, WhileNoMirrorServesNothingIsLostAndCancelEndsTheWait) {
  FolderContents first = InstallFirstVersion();
  FolderContents expected;
  std::string archive = SecondVersion(&expected);

  HttpTestServer drip;
  Reply dripped = FileReply(archive);
  dripped.drip_bytes = 1;
  dripped.drip_pause_ms = 2000;
  drip.Serve("/" + archive_, dripped);
  int down1 = UnusedLoopbackPort();
  int down2 = UnusedLoopbackPort();

  struct Case {
    const char* fault;
    std::vector<std::string> servers;
    std::string sign;  // seen in the log while the launcher waits
    std::string absent;
  } cases[] = {
      {"every mirror down",
       {"mirror1.test:" + std::to_string(down1),
        "mirror2.test:" + std::to_string(down2)},
       "Warning: Could not connect to mirror1.test:" + std::to_string(down1) +
           "\nWarning: Could not download core, retrying...\n"
           "Downloading core from mirror2.test\n",
       "Extracting"},
      // Each header byte comes well within the 45-second wait.
      {"one header byte every 2 seconds",
       {Mirror("mirror1.test", drip)},
       "Downloading core from mirror1.test\n",
       "Warning: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ServeCommandFile(c.servers);
    std::unique_ptr<ChildProcess> launcher = StartLauncher();
    ASSERT_TRUE(WaitForLog(c.sign, 20000)) << Log();
    if (std::string(c.fault) != "every mirror down") {
      // Several bytes arrive while it keeps waiting.
      EXPECT_TRUE(launcher->StillRunsAfter(7000));
    }
    EXPECT_FALSE(LogHas(c.absent)) << Log();
    launcher->Signal(SIGTERM);
    ASSERT_TRUE(launcher->WaitForExit(kCancelWaitMs));
    EXPECT_EQ(launcher->exit_code(), 0);
    EXPECT_TRUE(GameFiles() == first);
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_FALSE(ClientStarted());
  }
}

// The one archive mirror in an outage. Run with each runner.
class ServerOutageTest : public RunnerTest {
 protected:
  // Serves the second version of "core" from a mirror that answers 503 for
  // the first `outage_ms`, and a command file naming only it, once the
  // first version is installed. The installed files go to `first`, the
  // files expected after the update to `expected`.
  void StartOutage(int outage_ms, FolderContents* first,
                   FolderContents* expected) {
    *first = InstallFirstVersion();
    Reply back_later = FileReply(SecondVersion(expected));
    back_later.fail_for_ms = outage_ms;
    mirror_ = std::make_unique<HttpTestServer>();
    mirror_->Serve("/" + archive_, back_later);
    ServeCommandFile({"mirror1.test:" + std::to_string(mirror_->port())});
  }

  int ArchiveRequests() const { return mirror_->RequestCount("/" + archive_); }

  const std::string archive_ = ArchiveLocalName("core");
  const std::string retrying_ =
      "Warning: Could not download core, retrying...\n";
  std::unique_ptr<HttpTestServer> mirror_;  // made in the private network
};

// A mirror that answers 503 for 30 seconds: the launcher pauses longer
// after each failed attempt, so a few requests and a short log cover the
// outage, and it completes the update once the mirror is back.
TEST_P(ServerOutageTest, AnOutageOfTheMirrorCostsAFewPausedRequests) {
  FolderContents first;
  FolderContents expected;
  StartOutage(30000, &first, &expected);

  // The pauses before the first attempt after 30 s add up to 78 s at most.
  runner_->set_longest_run_ms(150000);
  std::unique_ptr<LauncherRun> launcher = StartRun();
  ASSERT_TRUE(launcher->WaitForExit(120000)) << Log() << launcher->Errors();
  EXPECT_EQ(launcher->exit_code(), 0) << launcher->Errors();
  EXPECT_FALSE(launcher->stopped());
  const int requests = ArchiveRequests();
  EXPECT_GE(requests, 3);
  EXPECT_LE(requests, 10);
  // The file as written: under Wine its lines end in CR LF.
  EXPECT_LT(RawLog().size(), 8192u) << Log().substr(0, 4096);
  EXPECT_EQ(LogCount(retrying_), requests - 1);
  EXPECT_TRUE(GameFiles() == expected);
  EXPECT_TRUE(WaitForClient());
}

// Stopping the launcher in a pause between attempts ends it at once, in
// each way its platform has: the pause after the fifth failed attempt is
// at least 4 seconds.
TEST_P(ServerOutageTest, AStopEndsAPauseBetweenAttemptsAtOnce) {
  FolderContents first;
  FolderContents expected;
  StartOutage(600000, &first, &expected);

  for (StopWay way : runner_->StopWays()) {
    SCOPED_TRACE(StopWayName(way));
    const int before = ArchiveRequests();
    std::remove((game_ + "/tessary.bug").c_str());  // the last run's
    std::unique_ptr<LauncherRun> launcher = StartRun();
    // Pauses of 0.5 to 1.5, 1 to 3 and 2 to 6 seconds come first.
    ASSERT_TRUE(WaitUntil([&] { return LogCount(retrying_) == 5; }, 30000))
        << Log() << launcher->Errors();
    launcher->BeginStop(way);
    ASSERT_TRUE(launcher->WaitForExit(2000)) << launcher->Errors();
    EXPECT_TRUE(launcher->stopped()) << launcher->Errors();
    EXPECT_EQ(launcher->exit_code(), 0);
    EXPECT_EQ(ArchiveRequests() - before, 5);
    EXPECT_TRUE(GameFiles() == first);
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_FALSE(ClientStarted());
  }
}

TARVOLEN_FOR_EACH_RUNNER(ServerOutageTest);

}  // namespace
}  // namespace tarvolen::testing
