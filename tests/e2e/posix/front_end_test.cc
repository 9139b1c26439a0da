// The POSIX launcher as a player or a script starts it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_name.h"
#include "commands/platform_keywords.h"
#include "tests/e2e/posix/launcher_process.h"
#include "tests/e2e/posix/private_network.h"
#include "tests/support/fakes.h"
#include "tests/support/http_test_server.h"

namespace tarvolen::testing {
namespace {

// Both update names lead to loopback, so a test decides what the launcher meets there by what it
// has listening on port 80: a SilentServer, or nothing at all.
constexpr char kHosts[] =
    "127.0.0.1 localhost\n"
    "127.0.0.1 update1.tarvolen.example update2.tarvolen.example\n";
constexpr int kTimeoutMs = 10000;

class FrontEndTest : public ::testing::Test {
 protected:
  // The network must be entered before a test opens its servers. A failed ASSERT here keeps
  // GoogleTest from running the test body.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(EnterPrivateNetwork(kHosts, &error)) << error;
  }

  // Builds the options without starting anything, so a test can still set `terminal` before it
  // hands them to ChildProcess.
  ChildProcess::Options LauncherIn(const std::string& ui) {
    ChildProcess::Options options;
    options.program = LauncherPath();
    options.folder = game_.path();
    options.environment["TARVOLEN_UI"] = ui;
    return options;
  }

  // False while the log is missing, so it can be polled during startup. Comparing the position
  // with 0 demands the version line at the very start of the log, not merely somewhere in it.
  bool LogHasVersionLine() {
    std::string log;
    return ReadFile(game_.path() + "/tessary.bug", &log) &&
           log.find("Tarvolen Updater: Version 20081214, Compiled at ") == 0;
  }

  // Each test gets a new folder, but the cases looped over inside one test share it. Those loops
  // delete the files that an earlier round could have left.
  ScopedTempDir game_;
};

// A web server that accepts connections and never answers, so the launcher
// waits in its first download.
class SilentServer {
 public:
  // No accept() is needed: the kernel completes the handshake for connections in the backlog, so a
  // client can connect and send its request, then waits for a reply. A constructor cannot use
  // ASSERT, so the outcome is kept for listening().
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

// What a terminal shows after `output`: the rows written, and where the
// cursor is. Knows the sequences the text front end writes (cursor up and
// down, erase line, attributes, carriage return, line feed).
struct Screen {
  // Replays the output one byte at a time. A line feed moves down and keeps the column, so "ab\nc"
  // leaves "ab" and "  c", while "ab\rc" leaves "cb".
  explicit Screen(const std::string& output) {
    for (size_t i = 0; i < output.size(); ++i) {
      char c = output[i];
      if (c == '\r') {
        column = 0;
      } else if (c == '\n') {
        ++row;
      } else if (c == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
        // Finds the byte that ends the sequence: for ESC [ 3 A the search passes '3' and stops at
        // 'A', giving n = 3. Cursor moves need a written count, as an empty one is read as 0.
        // Final bytes other than A, B and K, such as the 'm' of attributes, are skipped without
        // effect.
        size_t end = output.find_first_not_of("0123456789;", i + 2);
        // A sequence cut off by the end of the output draws nothing.
        if (end == std::string::npos) break;
        int n = std::atoi(output.substr(i + 2, end - i - 2).c_str());
        if (output[end] == 'A') row -= n;
        if (output[end] == 'B') row += n;
        // Empties the row but leaves the column, so text written next is padded with spaces up to
        // the cursor.
        if (output[end] == 'K') Row().clear();
        i = end;
      } else {
        std::string& line = Row();
        // Pads up to the cursor, because replace() throws for a position past the end of the
        // string. At exactly the end it appends; inside the line it overwrites one character.
        if (line.size() <= static_cast<size_t>(column)) {
          line.resize(column, ' ');
        }
        line.replace(static_cast<size_t>(column), 1, 1, c);
        ++column;
      }
    }
  }

  // Makes rows on demand, when something is written or erased there. A line feed alone adds none,
  // so rows.size() tells how far down the output touched the screen. `row` must not be negative,
  // since it is cast to an index.
  std::string& Row() {
    if (rows.size() <= static_cast<size_t>(row)) rows.resize(row + 1);
    return rows[static_cast<size_t>(row)];
  }

  std::vector<std::string> rows;
  int row = 0;
  int column = 0;
};

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Each case is checked twice: the raw output shows how often a row was written, and the replayed
// Screen shows what is left to see at the end.
TEST_F(FrontEndTest, TheTextPanelRewritesOnlyWhatChangedAndEndsBelowItself) {
  // Three ways to end: Cancel after a fatal stop, Cancel while a download
  // waits, and the launch of the client.
  const struct {
    const char* ending;
    const char* developer_file;  // null: none
    bool silent_server;
    const char* wait_for;  // on screen, before the signal
    int signal_number;     // 0: none, the run ends by itself
    // The text expected in the panel's second row once the launcher has ended.
    const char* status;
  } kCases[] = {
      {"fatal stop, then SIGINT", nullptr, false,
       "fallback command not available", SIGINT,
       "Could not load tarvolen.lc and fallback command not available"},
      {"SIGHUP in a download", nullptr, true, "Downloading tarvolen.lc", SIGHUP,
       "Downloading tarvolen.lc from update2.tarvolen.example"},
      {"launch", "run /bin/true\n", false, nullptr, 0,
       "Downloads Complete.  Running Client = /bin/true"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ending);
    // Makes the cases independent of their order: a developer.lc left by an earlier case would
    // give this launcher commands. Removing a missing file does no harm.
    std::remove((game_.path() + "/developer.lc").c_str());
    if (c.developer_file != nullptr) {
      WriteFileOrDie(game_.path() + "/developer.lc",
                     std::string("server 127.0.0.1\n") + c.developer_file);
    }
    // Declared before the launcher, so it is destroyed after it. Its socket closes at the end of
    // the case, which leaves port 80 free for the next one.
    std::optional<SilentServer> server;
    if (c.silent_server) server.emplace();
    ChildProcess::Options options = LauncherIn("text");
    options.terminal = true;
    ChildProcess launcher(options);
    if (c.signal_number != 0) {
      // The signal must wait until the launcher has reached the state the case is about; sent
      // earlier, it would test a cancel during startup.
      ASSERT_TRUE(WaitUntil(
          [&] {
            return launcher.Output().find(c.wait_for) != std::string::npos;
          },
          kTimeoutMs))
          << launcher.Output();
      launcher.Signal(c.signal_number);
    }
    ASSERT_TRUE(launcher.WaitForExit(kTimeoutMs));
    EXPECT_EQ(launcher.exit_code(), 0);

    const std::string output = launcher.Output();
    // Rows that never change are written once: no change redraws the panel.
    EXPECT_EQ(Count(output, "Tarvolen Launcher"), 1u) << output;
    EXPECT_EQ(Count(output, "Ctrl-C: Cancel"), 1u) << output;
    // The attributes are reset last, the cursor at the start of the line
    // below the panel, which is empty.
    EXPECT_EQ(output.substr(output.size() - 4), "\x1b[0m") << output;
    Screen screen(output);
    // Title, status, seven rows between, the key hint, and the line below the panel make 11. The
    // last one is empty yet counted, so the launcher must have erased it.
    ASSERT_EQ(screen.rows.size(), 11u) << output;
    EXPECT_EQ(screen.rows[0], "Tarvolen Launcher");
    EXPECT_EQ(screen.rows[1], c.status);
    EXPECT_EQ(screen.rows[9], "Ctrl-C: Cancel");
    EXPECT_EQ(screen.rows[10], "");
    EXPECT_EQ(screen.row, 10);
    EXPECT_EQ(screen.column, 0);
  }
}

// Unlike the text panel, which stays until it is cancelled and then ends with 0, batch ends by
// itself here, so no signal is sent.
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
  // sizeof counts the terminating null, so this takes the message plus two characters: 61 + 2 =
  // 63, the newline before it and the one after it. It proves that the message is a whole line and
  // the last one.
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
  // Without a listener the download would fail instead of wait, and the run could end with the
  // fatal code 2 before the signal.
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
  // The output holds what was written since the start, so the first state of the bar is found even
  // if it has moved since.
  EXPECT_NE(launcher.Output().find("] 0%"), std::string::npos);
  launcher.Signal(SIGINT);
  ASSERT_TRUE(launcher.WaitForExit(kTimeoutMs));
  EXPECT_EQ(launcher.exit_code(), 0);
}

TEST_F(FrontEndTest, BatchWritesTheDownloadLineAsSoonAsBytesCome) {
  // 4000 of 10000 bytes, then silence: the download waits.
  HttpTestServer server;
  Reply reply = FileReply(std::string(10000, 'x'));
  reply.body_limit = 4000;
  reply.after = Reply::After::kSilence;
  // GCC 12 takes this concatenation for an overlapping copy inside
  // libstdc++ (-Wrestrict): a false alarm of that compiler.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  server.Serve("/" + ArchiveLocalName("core"), reply);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  PlatformKeywords keywords(NativePlatformNames());
  WriteFileOrDie(game_.path() + "/developer.lc",
                 "server 127.0.0.1:" + std::to_string(server.port()) + "\n" +
                     keywords.PlatformKeyword("update") + " core\n");
  ChildProcess launcher(LauncherIn("batch"));
  std::string line;
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::string lines = launcher.Errors();
        size_t at = lines.find("\ndownload: ");
        if (at == std::string::npos) return false;
        line = lines.substr(at + 1, lines.find('\n', at + 1) - at - 1);
        return true;
      },
      kTimeoutMs))
      << launcher.Errors();
  // The first piece's bytes of 9.8 KiB; no speed measured yet.
  double done = 0;
  char unit[4] = {};
  int end = 0;
  ASSERT_EQ(std::sscanf(line.c_str(),
                        "download: %lf %3[KiB] of 9.8 KiB, 0 B/s, --:-- left%n",
                        &done, unit, &end),
            2)
      << line;
  EXPECT_EQ(end, static_cast<int>(line.size())) << line;
  EXPECT_GT(done, 0);
  // The line comes after the download's status, beside the bar's lines.
  EXPECT_LT(launcher.Errors().find("status: Downloading core from 127.0.0.1"),
            launcher.Errors().find(line));
  launcher.Signal(SIGINT);
  ASSERT_TRUE(launcher.WaitForExit(kTimeoutMs));
  EXPECT_EQ(launcher.exit_code(), 0);
}

TEST_F(FrontEndTest, TermAndHupCancelToo) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    // Otherwise the second round would find the first launcher's version line and could signal the
    // new process before it is ready.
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
  EXPECT_TRUE(launcher.StillRunsAfter(300));
  launcher.Signal(SIGINT);
  ASSERT_TRUE(launcher.WaitForExit(kTimeoutMs));
  EXPECT_EQ(launcher.exit_code(), 0);
  EXPECT_FALSE(FileExists(game_.path() + "/tessary.bug"));
  ::umount(game_.path().c_str());
}

// The launcher says it cannot open its log without a line end; the front
// end that writes where that text went starts its lines on the next line,
// and a batch front end whose standard error goes elsewhere adds no blank
// line there.
TEST_F(FrontEndTest, LinesAfterTheUnopenedLogStartOnANewLine) {
  constexpr char kCannotOpen[] = "Cannot open tessary.bug for writing";
  ASSERT_EQ(::mount(game_.path().c_str(), game_.path().c_str(), nullptr,
                    MS_BIND, nullptr),
            0);
  ASSERT_EQ(::mount(nullptr, game_.path().c_str(), nullptr,
                    MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr),
            0);
  struct Case {
    const char* ui;
    bool errors_with_output;
  };
  for (const Case& test :
       {Case{"batch", true}, Case{"batch", false}, Case{"text", false}}) {
    SCOPED_TRACE(std::string(test.ui) +
                 (test.errors_with_output ? " 2>&1" : ""));
    ChildProcess::Options options = LauncherIn(test.ui);
    options.errors_with_output = test.errors_with_output;
    ChildProcess launcher(options);
    const bool separate =
        std::string(test.ui) == "batch" && !test.errors_with_output;
    // The front end's own first line, where the player reads it.
    auto front_end_text = [&] {
      if (separate) return launcher.Errors();
      const std::string output = launcher.Output();
      const size_t end = output.find('\n');
      return end == std::string::npos ? std::string() : output.substr(end + 1);
    };
    ASSERT_TRUE(WaitUntil(
        [&] { return front_end_text().find('\n') != std::string::npos; },
        kTimeoutMs))
        << "no line of the front end: " << launcher.Output()
        << launcher.Errors();
    const std::string output = launcher.Output();
    if (separate) {
      EXPECT_EQ(output, kCannotOpen);
    } else {
      EXPECT_EQ(output.substr(0, sizeof(kCannotOpen)),
                std::string(kCannotOpen) + "\n")
          << output;
    }
    const std::string first = front_end_text();
    EXPECT_TRUE(first.starts_with("progress: ") ||
                first.starts_with("status: "))
        << first;
    launcher.Signal(SIGINT);
    ASSERT_TRUE(launcher.WaitForExit(kTimeoutMs));
  }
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
