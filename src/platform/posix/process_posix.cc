#include "platform/process.h"

#include <unistd.h>

#include <cstdlib>

namespace tarvolen {

namespace {

class PosixProcess final : public Process {
 public:
  bool Launch(const std::string& command_line) override {
    (void)command_line;
    return false;  // The client launch comes with the update run.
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
