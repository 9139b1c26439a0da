#ifndef TARVOLEN_TESTS_E2E_POSIX_WINE_RUNNER_H_
#define TARVOLEN_TESTS_E2E_POSIX_WINE_RUNNER_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/posix/launcher_runner.h"
#include "tests/e2e/posix/x_display.h"

namespace tarvolen::testing {

// The Windows build's launcher under Wine, for one test: a Wine prefix of
// the test's own (a copy of the build's prepared one), whose wineserver is
// started by the first program inside the test's network namespace, so
// that every socket of it is the test's. The prefix's COM and LPT devices
// are files: COM1..255 and LPT1..255 in the prefix (see wine-run), and
// what Wine finds of the machine's serial and parallel devices is an empty
// file of the test's in the test's mount namespace. A hidden display of its
// own. The programs come from the settings file TARVOLEN_E2E_WINE names
// (lines NAME=VALUE, written by the win32 build).
class WineRunner final : public LauncherRunner {
 public:
  WineRunner();
  // Ends the prefix's wineserver and every program under it.
  ~WineRunner() override;

  bool Prepare(const std::string& work, std::string* skip,
               std::string* error) override;
  RunnerKind kind() const override { return RunnerKind::kWine; }
  std::string Keyword(const std::string& directive) const override;
  std::string ClientName(const std::string& name) const override;
  std::string FakeClient() const override { return Setting("FAKE_CLIENT"); }
  std::string DefaultClient() const override {
    return Setting("DEFAULT_CLIENT");
  }
  std::string FallbackGameServer() const override {
    return Setting("GAME_SERVER");
  }
  std::string LineEnd() const override { return "\r\n"; }
  // The dialog's Cancel button.
  std::vector<StopWay> StopWays() const override {
    return {StopWay::kCancelButton};
  }
  // The starter (see launcher_starter.cc) terminates a launcher that runs
  // longer.
  void set_longest_run_ms(int ms) override { longest_run_ms_ = ms; }
  // Copies the launcher into `game` as tarvolen-launcher.exe (when it is not
  // there) and starts it by its quoted path followed by the own command
  // line, as a desktop shortcut starts it.
  std::unique_ptr<LauncherRun> Start(const std::string& game,
                                     const Arguments& arguments) override;
  // As Start, with the launcher built with the test keys, which it copies
  // over the game's tarvolen-launcher.exe (there for later starts too).
  std::unique_ptr<LauncherRun> StartWithKeys(
      const std::string& game, const Arguments& arguments) override;
  // As StartWithKeys, with the launcher built for the incremental install
  // mode.
  std::unique_ptr<LauncherRun> StartIncremental(
      const std::string& game, const Arguments& arguments) override;
  // As StartWithKeys, with the launcher built with the test keys for the
  // incremental install mode.
  std::unique_ptr<LauncherRun> StartKeyedIncremental(
      const std::string& game, const Arguments& arguments) override;

  // Starts the launcher with the exact `command_line` in the folder `game`
  // (working folder and environment of the starter).
  std::unique_ptr<LauncherRun> StartCommandLine(
      const std::string& game, const std::string& command_line);
  // The quoted Windows path of `game`'s launcher, then " " and `own` unless
  // `own` is empty.
  std::string LauncherCommand(const std::string& game,
                              const std::string& own) const;

  // Runs the Windows program `program` of the build (a setting's name:
  // "PROBE") with `arguments` in `folder`, waiting up to
  // `timeout_ms`; with `wait_for_server`, until every program it left
  // behind has ended too. Returns its exit code (-1 when it did not end) and
  // what it wrote to `output`.
  int RunProgram(const std::string& program,
                 const std::vector<std::string>& arguments,
                 const std::string& folder, int timeout_ms,
                 bool wait_for_server, std::string* output);

  // The Windows path of a file as the prefix's drives give it: below the
  // prefix's drive_c on C:, anything else on Z:.
  std::string DosPath(const std::string& path) const;
  // The prefix's drive_c.
  std::string DriveC() const { return prefix_ + "/drive_c"; }
  // A setting of the Windows build ("LAUNCHER", "PROBE", ...); "" if unset.
  std::string Setting(const std::string& name) const;
  const XDisplay& display() const { return *display_; }

 private:
  ChildProcess::Options WineOptions(const std::string& folder) const;

  std::map<std::string, std::string> settings_;
  std::string work_;
  std::string prefix_;
  std::unique_ptr<XDisplay> display_;
  int stops_ = 0;
  int longest_run_ms_;
};

}  // namespace tarvolen::testing

#endif  // TARVOLEN_TESTS_E2E_POSIX_WINE_RUNNER_H_
