#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/command_line.h"

extern char** environ;

namespace tarvolen {

namespace {

constexpr int kLowestPriority = 19;

// A program name without "/" is looked up in the working directory first,
// then on PATH.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  if (::access(name.c_str(), X_OK) == 0) {
    std::string here = "./";
    here += name;
    return here;
  }
  const char* path = std::getenv("PATH");
  if (path == nullptr) return name;
  for (const char* start = path;; ++start) {
    const char* end = std::strchr(start, ':');
    size_t length = end == nullptr ? std::strlen(start)
                                   : static_cast<size_t>(end - start);
    std::string candidate(start, length);
    if (candidate.empty()) candidate.push_back('.');  // an empty entry: here
    candidate.push_back('/');
    candidate += name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == nullptr) return name;
    start = end;
  }
}

class PosixProcess final : public Process {
 public:
  // The command line is split by the Windows rules and started without a
  // shell, at the lowest scheduling priority.
  bool Launch(const std::string& command_line) override {
    std::vector<std::string> arguments = SplitCommandLine(command_line);
    if (arguments.empty() || arguments[0].empty()) return false;
    for (char& c : arguments[0]) {
      if (c == '\\') c = '/';
    }
    std::string program = FindProgram(arguments[0]);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The client starts with no signal blocked and SIGPIPE at its default,
    // whatever the launcher's threads had set.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The client gets standard input, output and error and nothing else the
    // launcher (or a library of it) has open, close-on-exec or not.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // The client must run at the lowest priority from its first
    // instruction. Linux keeps the nice value per thread and a child starts
    // with its creator's, so a short-lived thread lowers its own priority
    // and spawns; the worker keeps its own.
    int error = 0;
    std::thread spawner([&] {
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()),
                    kLowestPriority);
      pid_t child;
      error = ::posix_spawn(&child, program.c_str(), &actions, &attributes,
                            argv.data(), environ);
    });
    spawner.join();
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error == 0;
  }

  // The link /proc/self/exe names the executable even when it was started
  // through another link or a search of PATH.
  std::string ExecutableName() override {
    char path[4096];
    ssize_t size = ::readlink("/proc/self/exe", path, sizeof(path));
    if (size <= 0 || static_cast<size_t>(size) >= sizeof(path)) return "";
    std::string text(path, static_cast<size_t>(size));
    return text.substr(text.rfind('/') + 1);
  }

  [[noreturn]] void ExitAtOnce(int code) override { ::_exit(code); }

  [[noreturn]] void ExitNormally(int code) override { std::exit(code); }
};

class SleepingHalt final : public Halt {
 public:
  [[noreturn]] void Forever() override {
    for (;;) ::sleep(1);
  }
};

}  // namespace

std::unique_ptr<Process> NewNativeProcess() {
  return std::make_unique<PosixProcess>();
}

std::unique_ptr<Halt> NewSleepingHalt() {
  return std::make_unique<SleepingHalt>();
}

}  // namespace tarvolen
