#include "platform/process.h"

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tarvolen {

namespace {

class Win32Process final : public Process {
 public:
  // The first word of the command line is the program; the client gets the
  // launcher's environment, working folder and start-up information, at the
  // idle priority class, and is not waited on.
  bool Launch(const std::string& command_line) override {
    // CreateProcessA may write into the command-line text.
    std::vector<char> text(command_line.begin(), command_line.end());
    text.push_back('\0');
    STARTUPINFOA startup;
    GetStartupInfoA(&startup);
    PROCESS_INFORMATION created;
    if (!CreateProcessA(nullptr, text.data(), nullptr, nullptr, FALSE,
                        CREATE_DEFAULT_ERROR_MODE | IDLE_PRIORITY_CLASS,
                        nullptr, nullptr, &startup, &created)) {
      return false;
    }
    CloseHandle(created.hThread);
    CloseHandle(created.hProcess);
    return true;
  }

  std::string ExecutableName() override {
    char path[MAX_PATH];
    DWORD size = GetModuleFileNameA(nullptr, path, sizeof(path));
    if (size == 0 || size >= sizeof(path)) return "";
    std::string text(path, size);
    size_t separator = text.find_last_of("\\/");
    return separator == std::string::npos ? text : text.substr(separator + 1);
  }

  [[noreturn]] void ExitAtOnce(int code) override {
    ExitProcess(static_cast<UINT>(code));
  }

  [[noreturn]] void ExitNormally(int code) override { std::exit(code); }
};

class SleepingHalt final : public Halt {
 public:
  [[noreturn]] void Forever() override {
    for (;;) Sleep(1000);
  }
};

}  // namespace

std::unique_ptr<Process> NewNativeProcess() {
  return std::make_unique<Win32Process>();
}

std::unique_ptr<Halt> NewSleepingHalt() {
  return std::make_unique<SleepingHalt>();
}

}  // namespace tarvolen
