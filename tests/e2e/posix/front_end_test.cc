// The POSIX launcher as a player or a script starts it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/posix/launcher_process.h"
#include "tests/e2e/posix/private_network.h"
#include "tests/support/fakes.h"

namespace tarvolen::testing {
namespace {

constexpr char kHosts[] =
    "127.0.0.1 localhost\n"
    "127.0.0.1 update1.tarvolen.example update2.tarvolen.example\n";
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

// A web server that accepts connections and never answers, so the launcher
// waits in its first download.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(80);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listening_ =
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) ==
            0 &&
        ::listen(fd_, 16) == 0;
  }
  ~SilentServer() { ::close(fd_); }
  bool listening() const { return listening_; }

 private:
  int fd_;
  bool listening_ = false;
};

TEST_F(FrontEndTest, BatchEndsAFatalStopWithCodeTwoOnceItIsLogged) {
  // No web host resolves and no client is installed: the fallback launch
  // has nothing to start.
  ChildProcess launcher(LauncherIn("batch"));
  ASSERT_TRUE(launcher.WaitForExit(kTimeoutMs));
  EXPECT_EQ(launcher.exit_code(), 2);
  const char kFatal[] =
      "Could not load tarvolen.lc and fallback command not available";
  EXPECT_TRUE(LogHasVersionLine());
  std::string log = ReadFileOrDie(game_.path() + "/tessary.bug");
  EXPECT_EQ(log.substr(log.size() - sizeof(kFatal) - 1),
            std::string("\n") + kFatal + "\n");
  std::string lines = launcher.Errors();
  EXPECT_EQ(lines.rfind("progress: 0%\nstatus: Initializing Winsock\n", 0), 0u)
      << lines;
  EXPECT_NE(lines.find(std::string("status: ") + kFatal + "\nprogress: 100%\n"),
            std::string::npos)
      << lines;
}

TEST_F(FrontEndTest, BatchSigintEndsADownloadWithCodeZero) {
  SilentServer server;
  ASSERT_TRUE(server.listening());
  ChildProcess launcher(LauncherIn("batch"));
  ASSERT_TRUE(WaitUntil(
      [&] {
        return launcher.Errors().find(
                   "status: Downloading tarvolen.lc from update2") !=
               std::string::npos;
      },
      kTimeoutMs));
  launcher.Signal(SIGINT);
  ASSERT_TRUE(launcher.WaitForExit(kTimeoutMs));
  EXPECT_EQ(launcher.exit_code(), 0);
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

// A notice of a command file with escape sequences (a window title, a
// cleared screen) reaches a terminal shown, not acted on: in the panel on a
// terminal and in batch lines.
TEST_F(FrontEndTest, EscapeSequencesOfANoticeAreShownNotActedOn) {
  const char kRaw[] = "\x1b]0;owned\x07\x1b[2J";
  const char kShown[] = "\\x1b]0;owned\\x07\\x1b[2J";
  WriteFileOrDie(game_.path() + "/developer.lc",
                 std::string("message ") + kRaw + "\n");

  ChildProcess::Options options = LauncherIn("text");
  options.terminal = true;
  ChildProcess text(options);
  ASSERT_TRUE(WaitUntil(
      [&] { return text.Output().find("[Press Enter]") != std::string::npos; },
      kTimeoutMs));
  std::string screen = text.Output();
  EXPECT_NE(screen.find(std::string("Notice:\r\n") + kShown), std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("\x1b]"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("\x1b[2J"), std::string::npos) << screen;
  text.Signal(SIGINT);
  ASSERT_TRUE(text.WaitForExit(kTimeoutMs));

  ChildProcess batch(LauncherIn("batch"));
  ASSERT_TRUE(batch.WaitForExit(kTimeoutMs));
  std::string lines = batch.Errors();
  EXPECT_NE(lines.find(std::string("\nnotice: ") + kShown + "\n"),
            std::string::npos)
      << lines;
  EXPECT_EQ(lines.find('\x1b'), std::string::npos) << lines;
}

}  // namespace
}  // namespace tarvolen::testing
