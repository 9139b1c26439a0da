/*
 * Drives UpdateRun from start to finish on small command files and checks the command lines
 * launched, the log and the fatal text. Fake platform parts record what happens, and both the
 * process exit and the fatal halt arrive as exceptions, which the fixture's Run turns into a
 * string. Tests that need an unsigned tarvolen.lc to be accepted skip themselves in a build with
 * public keys; the others rely on developer.lc or on the fallback and run in both.
 */
#include "app/update_run.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/launcher.h"
#include "tarvolen_settings.h"
#include "tests/support/fakes.h"
#include "tests/support/offline_sockets.h"

namespace tarvolen {
namespace {

using testing::FakeWorld;
using testing::OfflineSockets;
using testing::ProcessExited;
using testing::ScopedTempDir;
using testing::WorkerHalted;
using testing::WriteFileOrDie;

// The whole run on the command files of a test folder, offline: the
// bootstrap fetch fails fast, so the local files decide what happens.
class UpdateRunTest : public ::testing::Test {
 protected:
  // Takes over the fake world's platform but swaps in the offline sockets, which the tests can
  // inspect and make fail.
  UpdateRunTest() {
    platform_ = world_.platform;
    platform_.sockets = &sockets_;
  }

  // Runs until the launch ends the process or a fatal stop halts the worker;
  // returns the fatal text, or "" after a launch.
  std::string Run(const char* own_command_line = "") {
    // A new Launcher for each call, while the world, the folder and the sockets live as long as
    // the test. A test that calls Run repeatedly must therefore reset launches and files itself.
    Launcher launcher(platform_);
    OpenMainLog(*platform_.files, launcher.log);
    launcher.own_command_line = own_command_line;
    try {
      UpdateRun(launcher);
    } catch (const WorkerHalted&) {
      return world_.view.Text(kControlStatus);
    } catch (const ProcessExited& exit) {
      EXPECT_EQ(exit.code, 0);
      EXPECT_TRUE(exit.at_once);
      return "";
    }
    // Reached only if UpdateRun comes back without an exit or a halt; the text returned matches no
    // expected result.
    ADD_FAILURE() << "the run returned";
    return "returned";
  }

  const std::vector<std::string>& launches() {
    return world_.process.launches;
  }

  ScopedTempDir dir_;
  FakeWorld world_;
  OfflineSockets sockets_;
  Platform platform_;
};

// Why a test of the classic bootstrap, which takes tarvolen.lc as served or
// else the local copy, is skipped in a build with public keys: that build
// takes only a command file its manifest verifies (tested end to end, by
// SignedSiteTest and SignedRunTest).
constexpr char kBuiltWithKeys[] =
    "the build has public keys: its bootstrap takes no unsigned tarvolen.lc";

// The fallback command line up to the point where the referrer and the launcher's own arguments
// are appended.
const std::string kFallbackLine =
    std::string(settings::kDefaultClient) +
    " -launcher=FALLBACK-TS-20081214  -server=" +
    settings::kFallbackGameServer +
    ":2100 -cache=vellac -udp -noprefetch -ats";

// From "ab-12 x" the referrer keeps letters and digits, giving "ab12x". The launcher's own
// arguments follow with no space added, hence "ab12x-window".
TEST_F(UpdateRunTest, MainFileGivesTheLchTagReferrerAndOwnCommandLine) {
  if (settings::kPublicKeyCount > 0) GTEST_SKIP() << kBuiltWithKeys;
  WriteFileOrDie("tarvolen.lc", "server 127.0.0.1\nrun ostrel.exe\n");
  WriteFileOrDie("ref.txt", "ab-12 x\n");
  EXPECT_EQ(Run("-window"), "");
  ASSERT_EQ(launches().size(), 1u);
  EXPECT_EQ(launches()[0],
            "ostrel.exe -launcher=Lch-TS-20081214  -ref=ab12x-window");
  EXPECT_EQ(world_.view.Text(kControlStatus),
            "Downloads Complete.  Running Client = ostrel.exe");
}

TEST_F(UpdateRunTest, ASettingsProblemIsLoggedAtTheStartAndTheRunGoesOn) {
  if (settings::kPublicKeyCount > 0) GTEST_SKIP() << kBuiltWithKeys;
  WriteFileOrDie("tarvolen.lc", "server 127.0.0.1\nrun ostrel.exe\n");
  WriteFileOrDie("tarvolen.cfg",
                 "# mine\nmax-download-rate = 1M\nspeed = 9\n");
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(launches().size(), 1u);
  const std::string log = world_.MainLog();
  const std::string problem =
      "No referer found\nWarning: tarvolen.cfg line 3: unknown setting "
      "\"speed\"\nInitializing Winsock\n";
  EXPECT_NE(log.find(problem), std::string::npos) << log;
}

// Needs no skip for public keys, because UpdateRun takes developer.lc without asking
// CommandFileTrusted, and this file names no updates.
TEST_F(UpdateRunTest, DeveloperFileReplacesBothOthers) {
  WriteFileOrDie("developer.lc", "server 127.0.0.1\nrun dev.exe\n");
  WriteFileOrDie("tarvolen.lc", "server 127.0.0.2\nrun main.exe\n");
  WriteFileOrDie("alteredclient.lc", "run alt.exe\n");
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(launches(), std::vector<std::string>{
                            "dev.exe -launcher=Dev-TS-20081214 "});
  std::string log = world_.MainLog();
  // This line must be found for the order check below to mean anything. A missing download line
  // would give npos, the largest value, and fail that check.
  EXPECT_NE(log.find("Processing Command File: developer.lc\n"),
            std::string::npos);
  EXPECT_EQ(log.find("Processing Command File: tarvolen.lc"), std::string::npos);
  // The main file was still asked for first.
  EXPECT_LT(log.find("Downloading tarvolen.lc from "),
            log.find("Processing Command File: developer.lc"));
}

// The only server comes from the alternate file, so the run gets past the test for zero servers
// only if both files fill one list.
TEST_F(UpdateRunTest, AlternateFileAddsToTheMainOneAndReplacesItsRun) {
  if (settings::kPublicKeyCount > 0) GTEST_SKIP() << kBuiltWithKeys;
  WriteFileOrDie("tarvolen.lc", "run main.exe\n");
  WriteFileOrDie("alteredclient.lc", "server 127.0.0.1\nrun alt.exe\n");
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(launches(), std::vector<std::string>{
                            "alt.exe -launcher=Alt-TS-20081214 "});
}

// UpdateRun clears the run command before the files are read, so with no run line nothing stands
// before the tag.
TEST_F(UpdateRunTest, WithoutARunDirectiveTheCommandLineBeginsWithTheTag) {
  if (settings::kPublicKeyCount > 0) GTEST_SKIP() << kBuiltWithKeys;
  WriteFileOrDie("tarvolen.lc", "server 127.0.0.1\n");
  EXPECT_EQ(Run("-x"), "");
  EXPECT_EQ(launches(),
            std::vector<std::string>{" -launcher=Lch-TS-20081214 -x"});
}

// A missing ref.txt gives no -ref at all, while an empty one gives a bare "-ref=". Other rows show
// the limit of 32 characters, the dropping of spaces, punctuation and the byte 0xE9, and the stop
// at a zero byte; that row needs the explicit length 5 to carry the zero into the file.
TEST_F(UpdateRunTest, ReferrerCases) {
  if (settings::kPublicKeyCount > 0) GTEST_SKIP() << kBuiltWithKeys;
  struct Case {
    bool present;
    std::string contents;
    const char* line;
  } cases[] = {
      {false, "", "c -launcher=Lch-TS-20081214 "},
      {true, "", "c -launcher=Lch-TS-20081214  -ref="},
      {true, "0123456789abcdefghijklmnopqrstuv-wxyz",
       "c -launcher=Lch-TS-20081214  -ref=0123456789abcdefghijklmnopqrstuv"},
      {true, "a b\tc\xe9-d!\r\n", "c -launcher=Lch-TS-20081214  -ref=abcd"},
      {true, std::string("ab\0cd", 5), "c -launcher=Lch-TS-20081214  -ref=ab"},
  };
  WriteFileOrDie("tarvolen.lc", "server 127.0.0.1\nrun c\n");
  for (const Case& c : cases) {
    std::remove("ref.txt");
    if (c.present) WriteFileOrDie("ref.txt", c.contents);
    // The fake process keeps its launches across runs, so without this each row would also see
    // those before it.
    world_.process.launches.clear();
    EXPECT_EQ(Run(), "");
    EXPECT_EQ(launches(), std::vector<std::string>{c.line}) << c.contents;
  }
}

// With no command file the default client is started, but the run then goes on, finds neither a
// server nor a fallback server and stops. The launch is thus recorded although Run returns a fatal
// text.
TEST_F(UpdateRunTest, FallbackClientStartsThenNoServersIsFatal) {
  WriteFileOrDie(settings::kDefaultClient, "");
  WriteFileOrDie("ref.txt", "r1");
  EXPECT_EQ(Run("-own"), "Fatal: No servers defined in tarvolen.lc");
  EXPECT_EQ(launches(),
            std::vector<std::string>{kFallbackLine + " -ref=r1-own"});
  EXPECT_NE(world_.MainLog().find(
                "Cound not load tarvolen.lc.  Attempting Fallback Command\n"),
            std::string::npos);
}

// The alternate file supplies a server but no run line, so the fallback command stays in place and
// the normal launch appends to it. That is why " -w" appears twice in the second line.
TEST_F(UpdateRunTest, AnAlternateFileAfterAFallbackLaunchStartsTheClientAgain) {
  WriteFileOrDie(settings::kDefaultClient, "");
  WriteFileOrDie("alteredclient.lc", "server 127.0.0.1\n");
  EXPECT_EQ(Run(" -w"), "");
  ASSERT_EQ(launches().size(), 2u);
  EXPECT_EQ(launches()[0], kFallbackLine + " -w");
  EXPECT_EQ(launches()[1],
            kFallbackLine + " -w -launcher=Alt-TS-20081214  -w");
}

// The rows stop at different points: in the fallback launch, at the empty server list, after the
// fallback server fails to resolve, and at socket startup. The second row names no updates, which
// shows that a server is required regardless.
TEST_F(UpdateRunTest, FatalStops) {
  if (settings::kPublicKeyCount > 0) GTEST_SKIP() << kBuiltWithKeys;
  struct Case {
    const char* name;
    const char* main_file;  // null: none
    bool sockets_start;
    const char* fatal;
  } cases[] = {
      {"no client for the fallback", nullptr, true,
       "Could not load tarvolen.lc and fallback command not available"},
      {"no server even without updates", "run c\n", true,
       "Fatal: No servers defined in tarvolen.lc"},
      {"unresolvable fallback server", "server-fallback nowhere.invalid\n",
       true, "Fatal: Could not find the fallback server nowhere.invalid"},
      {"sockets do not start", "server 127.0.0.1\n", false,
       "Fatal: WinSock on your computer seems to be broken."},
  };
  for (const Case& c : cases) {
    // Removed for every row, so that the row with no main file does not find the one written
    // before it.
    std::remove("tarvolen.lc");
    if (c.main_file != nullptr) WriteFileOrDie("tarvolen.lc", c.main_file);
    sockets_.starts = c.sockets_start;
    EXPECT_EQ(Run(), c.fatal) << c.name;
    EXPECT_TRUE(launches().empty()) << c.name;
  }
}

// The unresolvable server adds no entry, so the count stays 0 and the server-fallback line is
// used; its numeric address works offline.
TEST_F(UpdateRunTest, TheFallbackServerTextServesWhenNoServerIsListed) {
  if (settings::kPublicKeyCount > 0) GTEST_SKIP() << kBuiltWithKeys;
  WriteFileOrDie("tarvolen.lc",
                 "server nowhere.invalid\nserver-fallback 127.0.0.1:8080/p\n"
                 "run c\n");
  EXPECT_EQ(Run(), "");
  EXPECT_NE(world_.MainLog().find("Warning: No download server could be "
                                  "resolved.  Using fallback server.\n"),
            std::string::npos);
  EXPECT_EQ(launches().size(), 1u);
}

// With the web hosts unreachable, the local tarvolen.lc still carries the run to a launch.
TEST_F(UpdateRunTest, BootstrapTriesTheWebHostsThenTheFallbackWebServer) {
  if (settings::kPublicKeyCount > 0) GTEST_SKIP() << kBuiltWithKeys;
  WriteFileOrDie("tarvolen.lc", "server 127.0.0.1\n");
  EXPECT_EQ(Run(), "");
  std::vector<std::string> hosts;
  for (const settings::WebHost& host : settings::kWebHosts) {
    hosts.push_back(host.host);
  }
  // Whole lists are compared: one lookup per web host in table order, although the fetch is
  // repeated.
  EXPECT_EQ(sockets_.resolved, hosts);
  std::string fallback = std::string(settings::kFallbackWebServer.host) + ":" +
                         std::to_string(settings::kFallbackWebServer.port);
  // All 7 connection attempts go to the fallback web server; the listed server gets none, as there
  // are no updates to download.
  EXPECT_EQ(sockets_.connects, std::vector<std::string>(7, fallback));
  std::string log = world_.MainLog();
  EXPECT_NE(log.find("Warning: Could not find web server.  Using fallback "
                     "server.\n"),
            std::string::npos);
  EXPECT_NE(log.find("Warning: Unable to fetch tarvolen.lc. Giving up...\n"),
            std::string::npos);
}

}  // namespace
}  // namespace tarvolen
