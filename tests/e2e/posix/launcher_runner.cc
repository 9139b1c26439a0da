/*
 * Picks the launcher runner for this test process from an environment variable and implements the
 * native one. A runner turns each start request into child process options with a program, the
 * game folder and the argument vector, and hands back a run that owns the process. Waits, exit
 * code and error text of that run come straight from the process; the run itself adds only the
 * choice of signal and a note that a stop was asked for.
 */
#include "tests/e2e/posix/launcher_runner.h"

#include <signal.h>

#include <cstdlib>

#include "commands/platform_keywords.h"
#include "tests/e2e/posix/test_settings.h"
#include "tests/e2e/posix/wine_runner.h"

namespace tarvolen::testing {

namespace {

// Quiet-machine limit like any other passed to WaitForExit, so a loaded machine may get longer
// than these 20 seconds.
constexpr int kKillWaitMs = 20000;

// Holds the process by value, so dropping the run also kills a launcher that is still running.
class NativeRun final : public LauncherRun {
 public:
  explicit NativeRun(const ChildProcess::Options& options)
      : process_(options) {}

  ::testing::AssertionResult WaitForExit(int quiet_ms) override {
    return process_.WaitForExit(quiet_ms);
  }
  ::testing::AssertionResult StillRunsAfter(int ms) override {
    return process_.StillRunsAfter(ms);
  }
  void Stop() override { BeginStop(StopWay::kTerminate); }
  void BeginStop(StopWay way) override {
    // Records the request, not its effect: stopped() is true from here on, even if the launcher
    // exits by itself before the signal arrives.
    stopped_ = true;
    // Every way but kInterrupt becomes SIGTERM, kCancelButton included, though StopWays() doesn't
    // offer that one here.
    process_.Signal(way == StopWay::kInterrupt ? SIGINT : SIGTERM);
  }
  ::testing::AssertionResult Kill() override {
    // Leaves stopped_ alone, so a killed run doesn't count as stopped by the player. SIGKILL can't
    // be caught: exit_code() is then 128 + 9 = 137, unless the launcher had already exited.
    process_.Signal(SIGKILL);
    return process_.WaitForExit(kKillWaitMs);
  }
  int exit_code() const override { return process_.exit_code(); }
  bool stopped() const override { return stopped_; }
  std::string Errors() override { return process_.Errors(); }

 private:
  ChildProcess process_;
  bool stopped_ = false;
};

// This build's launcher with the batch front end.
class NativeRunner final : public LauncherRunner {
 public:
  bool Prepare(const std::string&, std::string*, std::string*) override {
    // Nothing to ready natively, so neither `skip` nor `error` is ever set.
    return true;
  }
  RunnerKind kind() const override { return RunnerKind::kNative; }
  std::string Keyword(const std::string& directive) const override {
    PlatformKeywords keywords(NativePlatformNames());
    return keywords.PlatformKeyword(directive.c_str());
  }
  std::string ClientName(const std::string& name) const override {
    return name;
  }
  std::string FakeClient() const override { return TARVOLEN_FAKE_CLIENT_PATH; }
  std::string DefaultClient() const override {
    return test_settings::kDefaultClient;
  }
  std::string FallbackGameServer() const override {
    return test_settings::kFallbackGameServer;
  }
  std::string LineEnd() const override { return "\n"; }
  std::vector<StopWay> StopWays() const override {
    return {StopWay::kInterrupt, StopWay::kTerminate};
  }
  std::unique_ptr<LauncherRun> Start(const std::string& game,
                                     const Arguments& arguments) override {
    return StartProgram(LauncherPath(), game, arguments);
  }
  std::unique_ptr<LauncherRun> StartWithKeys(
      const std::string& game, const Arguments& arguments) override {
    return StartProgram(TARVOLEN_SIGNED_LAUNCHER_PATH, game, arguments);
  }
  std::unique_ptr<LauncherRun> StartIncremental(
      const std::string& game, const Arguments& arguments) override {
    return StartProgram(TARVOLEN_INCREMENTAL_LAUNCHER_PATH, game, arguments);
  }
  std::unique_ptr<LauncherRun> StartKeyedIncremental(
      const std::string& game, const Arguments& arguments) override {
    return StartProgram(TARVOLEN_KEYED_INCREMENTAL_LAUNCHER_PATH, game,
                        arguments);
  }

 private:
  std::unique_ptr<LauncherRun> StartProgram(const std::string& program,
                                            const std::string& game,
                                            const Arguments& arguments) {
    ChildProcess::Options options;
    options.program = program;
    // Only the argument vector is used; the Windows text of `arguments` has no effect here.
    options.arguments = arguments.posix;
    options.folder = game;
    options.environment["TARVOLEN_UI"] = "batch";
    return std::make_unique<NativeRun>(options);
  }
};

}  // namespace

RunnerKind RunnerUnderTest() {
  const char* wine = std::getenv("TARVOLEN_E2E_WINE");
  // A variable that is set but empty counts as unset and selects the native runner.
  return wine != nullptr && *wine != '\0' ? RunnerKind::kWine
                                          : RunnerKind::kNative;
}

std::vector<RunnerKind> RunnerIfUnderTest(RunnerKind kind) {
  return OnlyUnder(kind, std::vector<RunnerKind>{kind});
}

std::string RunnerName(RunnerKind kind) {
  return kind == RunnerKind::kWine ? "Wine" : "Native";
}

void PrintTo(RunnerKind kind, std::ostream* out) { *out << RunnerName(kind); }

std::string StopWayName(StopWay way) {
  switch (way) {
    case StopWay::kInterrupt:
      return "SIGINT";
    case StopWay::kTerminate:
      return "SIGTERM";
    case StopWay::kCancelButton:
      return "Cancel";
  }
  // Reached only by a value outside the enumerators; without a default case, compilers can warn
  // when a new StopWay isn't handled above.
  return "?";
}

void PrintTo(StopWay way, std::ostream* out) { *out << StopWayName(way); }

std::unique_ptr<LauncherRunner> NewLauncherRunner(RunnerKind kind) {
  if (kind == RunnerKind::kWine) return std::make_unique<WineRunner>();
  return std::make_unique<NativeRunner>();
}

}  // namespace tarvolen::testing
