/*
 * Starts a program as a child process, on a pseudo-terminal or with its streams redirected to
 * scratch files, and lets a test poll, signal and read it. The constructor forks and the child
 * half ends in ExecChild. Waiting goes through PollExit, which reaps the child once and records
 * its exit code for later calls. Terminal output is gathered in memory as it is polled, while
 * redirected output is read from its file on request.
 */
#include "tests/e2e/posix/launcher_process.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/support/fakes.h"
#include "tests/support/wait_limit.h"

namespace tarvolen::testing {

namespace {

// The process id keeps test processes running side by side apart and the counter keeps calls
// within one apart: in process 4711 the first call with "out" gives a name ending in
// tarvolen-e2e-4711-1.out.
std::string ScratchPath(const char* what) {
  static int counter = 0;
  return std::filesystem::temp_directory_path().string() + "/tarvolen-e2e-" +
         std::to_string(::getpid()) + "-" + std::to_string(++counter) + "." +
         what;
}

// Runs in the forked child and must not return into the test's code. It leaves by _exit, so the
// parent's copied stdio buffers and exit handlers are not run a second time. Status 126 means the
// folder could not be entered, 127 that the program could not be executed. A relative program path
// is resolved after the chdir.
[[noreturn]] void ExecChild(const ChildProcess::Options& options) {
  if (!options.folder.empty() && ::chdir(options.folder.c_str()) != 0) {
    ::_exit(126);
  }
  for (const auto& [name, value] : options.environment) {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const std::string& argument : options.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  // A blocked signal mask survives exec, so it is emptied here; otherwise the program could
  // inherit signals blocked in the test.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execv(options.program.c_str(), argv.data());
  ::_exit(127);
}

}  // namespace

ChildProcess::ChildProcess(const Options& options) {
  output_path_ = ScratchPath("out");
  errors_path_ = ScratchPath("err");
  std::string input_path = ScratchPath("in");
  WriteFileOrDie(input_path, options.input);
  if (options.terminal) {
    winsize size = {24, 100, 0, 0};
    pid_ = ::forkpty(&terminal_fd_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      // Standard error leaves the terminal for its own file, so Errors() works in this mode too;
      // errors_with_output has no effect here.
      int errors = ::open(errors_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(errors, 2);
      ExecChild(options);
    }
    // Non-blocking, so that DrainTerminal returns when nothing is waiting instead of hanging the
    // poll.
    if (terminal_fd_ >= 0) {
      ::fcntl(terminal_fd_, F_SETFL, ::fcntl(terminal_fd_, F_GETFL) | O_NONBLOCK);
    }
  } else {
    pid_ = ::fork();
    if (pid_ == 0) {
      int input = ::open(input_path.c_str(), O_RDONLY);
      int output = ::open(output_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int errors = ::open(errors_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(input, 0);
      ::dup2(output, 1);
      ::dup2(options.errors_with_output ? output : errors, 2);
      ExecChild(options);
    }
  }
  std::remove(input_path.c_str());
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    WaitForExit(5000);
  }
  if (terminal_fd_ >= 0) ::close(terminal_fd_);
  std::remove(output_path_.c_str());
  std::remove(errors_path_.c_str());
}

void ChildProcess::Signal(int signal_number) {
  // Once reaped, the process id may belong to another process, so nothing is sent after exited_ is
  // set.
  if (pid_ > 0 && !exited_) ::kill(pid_, signal_number);
}

bool ChildProcess::PollExit() {
  if (exited_) return true;
  if (pid_ <= 0) return false;
  // Emptied before the check, because a child blocked on a full terminal buffer would never exit.
  DrainTerminal();
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  exited_ = true;
  // Death by a signal is reported as shells do: SIGKILL, 9, gives 137.
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Picks up what the child wrote between the first drain and its exit.
  DrainTerminal();
  return true;
}

::testing::AssertionResult ChildProcess::WaitForExit(int quiet_ms) {
  if (exited_) return ::testing::AssertionSuccess();
  if (pid_ <= 0) return ::testing::AssertionFailure() << "it never started";
  return WaitUntil([this] { return PollExit(); }, quiet_ms);
}

::testing::AssertionResult ChildProcess::StillRunsAfter(int ms) {
  if (pid_ <= 0) return ::testing::AssertionFailure() << "it never started";
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (PollExit()) {
      return ::testing::AssertionFailure()
             << "it ended with exit code " << exit_code_ << " within " << ms
             << " ms";
    }
    if (std::chrono::steady_clock::now() >= end) {
      return ::testing::AssertionSuccess();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void ChildProcess::DrainTerminal() {
  if (terminal_fd_ < 0) return;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(terminal_fd_, buffer, sizeof(buffer))) > 0) {
    terminal_output_.append(buffer, static_cast<size_t>(got));
  }
}

std::string ChildProcess::Output() {
  if (terminal_fd_ >= 0) {
    DrainTerminal();
    return terminal_output_;
  }
  std::string contents;
  ReadFile(output_path_, &contents);
  return contents;
}

std::string ChildProcess::Errors() {
  std::string contents;
  ReadFile(errors_path_, &contents);
  return contents;
}

::testing::AssertionResult WaitUntil(const std::function<bool()>& condition,
                                     int quiet_ms) {
  const int limit_ms = WaitLimitMs(quiet_ms);
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    // Tested before the deadline, so the condition is tried at least once and again after the last
    // sleep.
    if (condition()) return ::testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() >= deadline) {
      return ::testing::AssertionFailure()
             << "waited " << WaitLimitText(limit_ms, quiet_ms) << " in vain";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string LauncherPath() { return TARVOLEN_LAUNCHER_PATH; }

}  // namespace tarvolen::testing
