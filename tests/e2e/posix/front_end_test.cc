// The POSIX launcher as a player or a script starts it.

#include <signal.h>
#include <sys/mount.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/posix/launcher_process.h"
#include "tests/e2e/posix/private_network.h"
#include "tests/support/fakes.h"

namespace tarvolen::testing {
namespace {

constexpr char kHosts[] = "127.0.0.1 localhost\n";
constexpr int kTimeoutMs = 10000;

class FrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(EnterPrivateNetwork(kHosts, &error)) << error;
  }

  ChildProcess::Options LauncherIn(const std::string& ui) {
    ChildProcess::Options options;
    options.program = LauncherPath();
    options.folder = game_.path();
    options.environment["TARVOLEN_UI"] = ui;
    return options;
  }

  bool LogHasVersionLine() {
    std::string log;
    return ReadFile(game_.path() + "/tessary.bug", &log) &&
           log.find("Tarvolen Updater: Version 20081214, Compiled at ") == 0;
  }

  ScopedTempDir game_;
};

TEST_F(FrontEndTest, BatchLogsTheVersionLineAndSigintEndsWithCodeZero) {
  ChildProcess launcher(LauncherIn("batch"));
  ASSERT_TRUE(WaitUntil([&] { return LogHasVersionLine(); }, kTimeoutMs));
  launcher.Signal(SIGINT);
  ASSERT_TRUE(launcher.WaitForExit(kTimeoutMs));
  EXPECT_EQ(launcher.exit_code(), 0);
  EXPECT_NE(launcher.Errors().find("progress: 0%\n"), std::string::npos);
}

TEST_F(FrontEndTest, TextOnATerminalDrawsThePanelAndSigintEndsIt) {
  ChildProcess::Options options = LauncherIn("text");
  options.terminal = true;
  ChildProcess launcher(options);
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::string screen = launcher.Output();
        return LogHasVersionLine() &&
               screen.find("Tarvolen Launcher") != std::string::npos &&
               screen.find("Ctrl-C: Cancel") != std::string::npos;
      },
      kTimeoutMs));
  EXPECT_NE(launcher.Output().find("] 0%"), std::string::npos);
  launcher.Signal(SIGINT);
  ASSERT_TRUE(launcher.WaitForExit(kTimeoutMs));
  EXPECT_EQ(launcher.exit_code(), 0);
}

TEST_F(FrontEndTest, TermAndHupCancelToo) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    std::remove((game_.path() + "/tessary.bug").c_str());
    ChildProcess launcher(LauncherIn("text"));
    ASSERT_TRUE(WaitUntil([&] { return LogHasVersionLine(); }, kTimeoutMs));
    launcher.Signal(signal_number);
    ASSERT_TRUE(launcher.WaitForExit(kTimeoutMs));
    EXPECT_EQ(launcher.exit_code(), 0) << signal_number;
  }
}

TEST_F(FrontEndTest, AReadOnlyGameFolderStillRunsAndLogsNothing) {
  ASSERT_EQ(::mount(game_.path().c_str(), game_.path().c_str(), nullptr,
                    MS_BIND, nullptr), 0);
  ASSERT_EQ(::mount(nullptr, game_.path().c_str(), nullptr,
                    MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
  ChildProcess launcher(LauncherIn("text"));
  ASSERT_TRUE(WaitUntil(
      [&] {
        return launcher.Output().find("Cannot open tessary.bug for writing") !=
               std::string::npos;
      },
      kTimeoutMs));
  // It keeps running with its panel until cancelled.
  EXPECT_FALSE(launcher.WaitForExit(300));
  launcher.Signal(SIGINT);
  ASSERT_TRUE(launcher.WaitForExit(kTimeoutMs));
  EXPECT_EQ(launcher.exit_code(), 0);
  EXPECT_FALSE(FileExists(game_.path() + "/tessary.bug"));
  ::umount(game_.path().c_str());
}

}  // namespace
}  // namespace tarvolen::testing
