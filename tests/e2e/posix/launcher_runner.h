#ifndef TARVOLEN_TESTS_E2E_POSIX_LAUNCHER_RUNNER_H_
#define TARVOLEN_TESTS_E2E_POSIX_LAUNCHER_RUNNER_H_

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/posix/launcher_process.h"

namespace tarvolen::testing {

// Which launcher an end-to-end test drives: this build's native one, or
// the Windows build's under Wine.
enum class RunnerKind { kNative, kWine };

// The runner this test process has: Wine when TARVOLEN_E2E_WINE names the
// Windows build's settings (the win32 build's tests set it), else native.
RunnerKind RunnerUnderTest();
// `values` when this process's runner is `kind`, else none: the parameters
// of an instantiation named after the runner ("Native", "Wine"), so that
// every scenario of the Wine runner is named Wine/...
template <typename T>
std::vector<T> OnlyUnder(RunnerKind kind, std::vector<T> values) {
  return RunnerUnderTest() == kind ? values : std::vector<T>{};
}
// {kind} when it is this process's runner, else none.
std::vector<RunnerKind> RunnerIfUnderTest(RunnerKind kind);
// The parameters of a scenario that exists for Windows only.
template <typename T>
std::vector<T> WindowsOnly(std::vector<T> values) {
  return OnlyUnder(RunnerKind::kWine, std::move(values));
}
std::string RunnerName(RunnerKind kind);
// For GoogleTest's messages.
void PrintTo(RunnerKind kind, std::ostream* out);

// The launcher's own arguments, as each platform passes them on: an
// argument vector, or the text after the program's quoted path in the
// Windows command line (to the character; empty for none).
struct Arguments {
  std::vector<std::string> posix;
  std::string windows;
};
// The own command line `windows` for a scenario of Windows alone.
inline Arguments WindowsArguments(std::string windows) {
  return {{}, std::move(windows)};
}

// The ways a player ends a launcher that runs: natively a signal (SIGINT
// from Ctrl+C in a terminal, SIGTERM from the session); under Wine the
// dialog's Cancel button.
enum class StopWay { kInterrupt, kTerminate, kCancelButton };
std::string StopWayName(StopWay way);
// For GoogleTest's messages.
void PrintTo(StopWay way, std::ostream* out);

// One launcher started by a runner. Killed when the object goes if it
// still runs.
class LauncherRun {
 public:
  virtual ~LauncherRun() = default;
  // Waits for its end, up to `quiet_ms` on a quiet machine (WaitUntil);
  // success when it ended.
  virtual ::testing::AssertionResult WaitForExit(int quiet_ms) = 0;
  // Watches it for `ms` (not scaled: ChildProcess::StillRunsAfter); success
  // when it still runs then.
  virtual ::testing::AssertionResult StillRunsAfter(int ms) = 0;
  // Ends it as a player does: SIGTERM natively, the dialog's Cancel button
  // under Wine (the status line and the bar are read first).
  virtual void Stop() = 0;
  // Asks it to end in `way`, one of its runner's StopWays(), and returns
  // at once: WaitForExit tells when it has ended (under Wine, the dialog is
  // read and Cancel pressed meanwhile).
  virtual void BeginStop(StopWay way) = 0;
  // Ends it at once, as a crash does, and waits for the end: SIGKILL
  // natively, TerminateProcess under Wine. Success when it has ended.
  virtual ::testing::AssertionResult Kill() = 0;
  // After the end: its exit code, and whether Stop or BeginStop ended it.
  virtual int exit_code() const = 0;
  virtual bool stopped() const = 0;
  // Under Wine, what the dialog showed when Stop pressed Cancel: the status
  // line and the progress bar's position (-1 when it was not read).
  virtual std::string status() const { return ""; }
  virtual int progress() const { return -1; }
  // Under Wine, the dialog's download line (control 1013) when Stop
  // pressed Cancel; "(none)" when the dialog has no such control or it was
  // not read.
  virtual std::string transfer_line() const { return "(none)"; }
  // What went wrong, for failure messages.
  virtual std::string Errors() = 0;
};

// How a test starts the launcher and what its settings are. One
// per test, made inside the test's private network namespace; it ends
// every program it started when it goes.
class LauncherRunner {
 public:
  virtual ~LauncherRunner() = default;

  // Readies what the runner needs in the test's folder `work`. False with
  // `skip` set when the machine lacks something, with `error` set on a
  // failure.
  virtual bool Prepare(const std::string& work, std::string* skip,
                       std::string* error) = 0;

  virtual RunnerKind kind() const = 0;
  // The build's platform-qualified keyword: "<os>-<arch>-<directive>".
  virtual std::string Keyword(const std::string& directive) const = 0;
  // The file name of a client called `name` in the command file
  // ("client.exe" under Wine).
  virtual std::string ClientName(const std::string& name) const = 0;
  // The fake client of the build, which records its starts.
  virtual std::string FakeClient() const = 0;
  // TARVOLEN_DEFAULT_CLIENT and TARVOLEN_FALLBACK_GAME_SERVER of the
  // launchers it starts: the test settings of its build.
  virtual std::string DefaultClient() const = 0;
  virtual std::string FallbackGameServer() const = 0;
  // How the game maker's files of this platform end their lines.
  virtual std::string LineEnd() const = 0;

  // The ways its launchers can be ended, as a player ends them on its
  // platform.
  virtual std::vector<StopWay> StopWays() const = 0;
  // Lets the launchers started from now on run up to `ms` before the
  // runner ends them (a minute unless set; natively the runner ends none).
  virtual void set_longest_run_ms(int /*ms*/) {}

  // Starts the launcher of the test settings (test_settings.h) in `game`
  // with `arguments`; it may run a minute (or as long as
  // set_longest_run_ms allows).
  virtual std::unique_ptr<LauncherRun> Start(const std::string& game,
                                             const Arguments& arguments) = 0;
  // As Start, the launcher made with the committed test keys
  // (tests/e2e/keys) and the test site name (TARVOLEN_TEST_SITE_NAME).
  virtual std::unique_ptr<LauncherRun> StartWithKeys(
      const std::string& game, const Arguments& arguments) = 0;
  // As Start, the launcher made with TARVOLEN_INSTALL_MODE incremental.
  virtual std::unique_ptr<LauncherRun> StartIncremental(
      const std::string& game, const Arguments& arguments) = 0;
  // As Start, the launcher made with both: the test keys and site name, and
  // TARVOLEN_INSTALL_MODE incremental.
  virtual std::unique_ptr<LauncherRun> StartKeyedIncremental(
      const std::string& game, const Arguments& arguments) = 0;
};

// The runner of `kind`.
std::unique_ptr<LauncherRunner> NewLauncherRunner(RunnerKind kind);

}  // namespace tarvolen::testing

#endif  // TARVOLEN_TESTS_E2E_POSIX_LAUNCHER_RUNNER_H_
