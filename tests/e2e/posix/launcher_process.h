#ifndef TARVOLEN_TESTS_E2E_POSIX_LAUNCHER_PROCESS_H_
#define TARVOLEN_TESTS_E2E_POSIX_LAUNCHER_PROCESS_H_

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tarvolen::testing {

// A program started for a test, in a folder of the test's, with standard
// output and error kept. Killed when the object goes if it still runs.
class ChildProcess {
 public:
  struct Options {
    std::string program;
    std::vector<std::string> arguments;  // after the program name
    std::string folder;                  // working directory
    std::map<std::string, std::string> environment;  // added or replaced
    bool terminal = false;  // standard input and output on a pseudo-terminal
    std::string input;      // written to standard input (not with terminal)
    // Standard error to the output file, as 2>&1 (not with terminal).
    bool errors_with_output = false;
  };

  explicit ChildProcess(const Options& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  void Signal(int signal_number);

  // Waits for the exit, up to `quiet_ms` on a quiet machine (WaitLimitMs).
  // Success when it exited; then exit_code() is its code, or 128 + the
  // signal that ended it. A failure says how long it waited.
  ::testing::AssertionResult WaitForExit(int quiet_ms);
  // Watches it for `ms`: success when it still runs then. An observation
  // over a set time, not a wait for an event, so `ms` does not grow with
  // the load; a failure gives the exit code.
  ::testing::AssertionResult StillRunsAfter(int ms);
  int exit_code() const { return exit_code_; }

  // What it wrote so far (for a terminal: everything the terminal got).
  std::string Output();
  std::string Errors();

 private:
  void DrainTerminal();
  // True once it has exited (exit_code_ set).
  bool PollExit();

  pid_t pid_ = -1;
  int exit_code_ = -1;
  bool exited_ = false;
  int terminal_fd_ = -1;
  std::string terminal_output_;
  std::string output_path_;
  std::string errors_path_;
};

// Polls `condition` every 20 ms until it holds, for up to `quiet_ms` on a
// quiet machine: WaitLimitMs(quiet_ms) (tests/support/wait_limit.h). A
// failure says how long it waited; the caller's message says for what.
::testing::AssertionResult WaitUntil(const std::function<bool()>& condition,
                                     int quiet_ms);

// The native launcher of the test settings (test_settings.h): this
// build's own when the build has them.
std::string LauncherPath();

}  // namespace tarvolen::testing

#endif  // TARVOLEN_TESTS_E2E_POSIX_LAUNCHER_PROCESS_H_
