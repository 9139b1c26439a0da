#ifndef TARVOLEN_TESTS_E2E_POSIX_GAME_FOLDER_H_
#define TARVOLEN_TESTS_E2E_POSIX_GAME_FOLDER_H_

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/posix/launcher_process.h"
#include "tests/e2e/posix/launcher_runner.h"
#include "tests/e2e/posix/site.h"
#include "tests/e2e/posix/wine_runner.h"
#include "tests/support/fakes.h"
#include "tests/support/nginx_server.h"

namespace tarvolen::testing {

// Host names of the private network: the built-in web hosts and three
// mirrors, all on loopback.
extern const char kGameHosts[];

// Bytes that compress well but are not trivial.
std::string GameData(size_t size, unsigned seed);
// NoiseData (bytes that do not compress) is in tests/support/fakes.h.

// The platform-qualified update keyword of this build.
std::string UpdateKeyword();

// Pieces of a decrypted archive payload, written by hand so that any field
// can be wrong.
std::string PayloadName(const std::string& name);  // padded to 128 bytes
std::string PayloadSize(uint32_t size);            // 8 upper-case hex digits
std::string RawEntry(const std::string& name, const std::string& data);
std::string ZlibEntry(const std::string& name, const std::string& data,
                      uint32_t declared_size);
std::string BzipEntry(const std::string& name, const std::string& data);

// Encrypts `payload` for the update `update_name` into `path`, with the
// checksum header of what is written, as the publisher does.
void WriteArchiveFile(const std::string& path, const std::string& update_name,
                      const std::string& payload);

// Every regular file below `folder` and its contents, by relative path.
using FolderContents = std::map<std::string, std::string>;
FolderContents ReadFolder(const std::string& folder);

// A game folder, a site served by real nginx on port 80 and a private
// network in which the built-in web hosts and the mirrors are loopback.
// The launcher is this build's, or under Wine the Windows build's when
// Kind() says so (see RunnerTest); the members that take Arguments or name
// a runner work with either, the others with the native launcher only.
class GameFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // The hosts file of the test's private network.
  virtual const char* Hosts() const { return kGameHosts; }
  // The launcher the test drives.
  virtual RunnerKind Kind() const { return RunnerKind::kNative; }
  bool wine() const { return Kind() == RunnerKind::kWine; }
  // Whether StartRun, Run and RunToFatalStop start the runner's launcher
  // built with the test keys (LauncherRunner::StartWithKeys).
  virtual bool WithKeys() const { return false; }
  // Whether they start the runner's launcher built for the incremental
  // install mode (LauncherRunner::StartIncremental) instead; with
  // WithKeys() too, the one built with both
  // (LauncherRunner::StartKeyedIncremental).
  virtual bool Incremental() const { return false; }
  // The Wine runner, for what only Windows has (only when wine()).
  WineRunner& Windows() { return static_cast<WineRunner&>(*runner_); }

  // `extra` goes into nginx's server block.
  void StartNginx(const std::string& extra = "");

  // The runner's platform-qualified keyword of `directive` ("update").
  std::string Keyword(const std::string& directive) {
    return runner_->Keyword(directive);
  }
  // The file name of the client `name` on the runner's platform.
  std::string Client(const std::string& name = "client") {
    return runner_->ClientName(name);
  }
  // A command file of `lines`, each ended as on the runner's platform.
  std::string CommandFile(const std::vector<std::string>& lines);

  // Starts the runner's launcher in the game folder with `arguments`.
  std::unique_ptr<LauncherRun> StartRun(const Arguments& arguments = {});
  // Runs it to its end (a minute at most).
  std::unique_ptr<LauncherRun> Run(const Arguments& arguments = {});
  // Runs it until the log holds `fatal` (a fatal stop), then ends it as a
  // player would when the launcher does not end by itself (under Wine the
  // window stays open until Cancel). Checks the ending each platform has:
  // exit code 2 natively; Cancel and exit code 0 with `fatal` on the status
  // line under Wine.
  void RunToFatalStop(const Arguments& arguments, const std::string& fatal);
  // The exact command line of the Windows client's n-th start (from 1),
  // waiting a while for the client to record it; empty if it never does.
  std::string CommandLine(int n);

  // Installs the first version of the game the way a player gets it: the
  // update "core" (readme.txt, data/core.dat) published to the nginx site,
  // which also serves the command file, and one run of the runner's
  // launcher. Returns the game folder's files afterwards (the client's
  // records are removed).
  FolderContents InstallFirstVersion();
  // Publishes the second version of "core" (readme.txt changed, data/new.dat
  // added) into a folder of its own; returns the archive's bytes. The
  // expected game files after it is installed go to `expected`.
  std::string SecondVersion(FolderContents* expected);
  // Points the served command file at these servers (host:port each), for
  // the update "core" and the client, in the runner's platform's words.
  void ServeCommandFile(const std::vector<std::string>& servers);

  // A source file of the game maker's, and the folder for it in the game.
  void Source(const std::string& path, const std::string& contents);
  void InstallClient(const std::string& name = "client");

  // Starts a launcher (batch front end; this build's by default) in the
  // game folder with `arguments`.
  std::unique_ptr<ChildProcess> StartLauncher(
      const std::vector<std::string>& arguments = {},
      const std::string& program = LauncherPath());
  // Runs it to its end (a minute at most); returns the exit code.
  int RunLauncher(const std::vector<std::string>& arguments = {},
                  const std::string& program = LauncherPath());

  // The log, with the Windows launcher's line ends (CR LF) made LF.
  std::string Log();
  // The log as the launcher wrote it.
  std::string RawLog();
  bool LogHas(const std::string& text);
  // Waits for `text` in the log, up to `quiet_ms` on a quiet machine
  // (WaitUntil); a failure names the text and how long it waited.
  ::testing::AssertionResult WaitForLog(const std::string& text, int quiet_ms);
  // How many times `text` stands in the log.
  int LogCount(const std::string& text);
  // The file the fake client writes last for its n-th start.
  std::string ClientRecord(int n);
  // True when the fake client has recorded a start (at least once). The
  // launcher does not wait for the client, so after a launch use
  // WaitForClient, which waits up to ten seconds for the record.
  bool ClientStarted();
  // Removes the game folder and all it holds. The client of the last run
  // may still be writing its record there (under Wine it records after the
  // launcher has exited): the folder goes once it lets itself be removed.
  void RemoveGameFolder();
  ::testing::AssertionResult WaitForClient();
  // The arguments of the client's n-th start (from 1), waiting a while for
  // the client to record them; empty if it never does.
  std::vector<std::string> Launch(int n);
  std::vector<std::string> TemporaryFiles();
  // The game folder's files, less what every run writes anew (the log, the
  // command file and the fake client's records).
  FolderContents GameFiles();

  ScopedTempDir root_;
  std::string source_ = root_.path() + "/source";
  std::string game_ = root_.path() + "/game";
  Site site_{root_.path() + "/site"};
  NginxServer nginx_;
  std::string last_errors_;
  // Goes first, ending every Windows program before the folders go.
  std::unique_ptr<LauncherRunner> runner_;
};

// A GameFolderTest written once for both platforms, run by the runner of
// the test process; instantiate it with TARVOLEN_FOR_EACH_RUNNER.
class RunnerTest : public GameFolderTest,
                   public ::testing::WithParamInterface<RunnerKind> {
 protected:
  RunnerKind Kind() const override { return GetParam(); }
};

// Names the tests of `suite` Native/... and Wine/... after their runner.
#define TARVOLEN_FOR_EACH_RUNNER(suite)                           \
  INSTANTIATE_TEST_SUITE_P(                                       \
      Native, suite,                                              \
      ::testing::ValuesIn(::tarvolen::testing::RunnerIfUnderTest( \
          ::tarvolen::testing::RunnerKind::kNative)));            \
  INSTANTIATE_TEST_SUITE_P(                                       \
      Wine, suite,                                                \
      ::testing::ValuesIn(::tarvolen::testing::RunnerIfUnderTest( \
          ::tarvolen::testing::RunnerKind::kWine)))

}  // namespace tarvolen::testing

#endif  // TARVOLEN_TESTS_E2E_POSIX_GAME_FOLDER_H_
