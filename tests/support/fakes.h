#ifndef TARVOLEN_TESTS_SUPPORT_FAKES_H_
#define TARVOLEN_TESTS_SUPPORT_FAKES_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "report/log.h"
#include "report/reporter.h"

namespace tarvolen::testing {

// Thrown by ThrowingHalt, so one test process can walk many fatal paths.
struct WorkerHalted : std::runtime_error {
  WorkerHalted() : std::runtime_error("worker halted") {}
};

// Thrown by RecordingProcess instead of ending the test process.
struct ProcessExited : std::runtime_error {
  ProcessExited(int code, bool at_once)
      : std::runtime_error("process exited"), code(code), at_once(at_once) {}
  int code;
  bool at_once;
};

class ThrowingHalt final : public Halt {
 public:
  [[noreturn]] void Forever() override { throw WorkerHalted(); }
};

// Records every change to the view; notices are dismissed at once.
class RecordingView final : public View {
 public:
  void SetText(int control_id, const char* text) override {
    texts[control_id] = text;
    events.push_back(std::to_string(control_id) + "=" + text);
  }
  void SetProgressPosition(int position) override {
    progress = position;
    events.push_back("progress=" + std::to_string(position));
  }
  void ShowMessageBox(const char* text, const char* caption) override {
    boxes.push_back({caption, text});
    events.push_back(std::string("box:") + caption + "=" + text);
  }
  void SetTransferText(const char* text) override {
    transfer_lines.push_back(text);
  }

  std::string Text(int control_id) const {
    auto it = texts.find(control_id);
    return it == texts.end() ? std::string() : it->second;
  }

  struct Box {
    std::string caption;
    std::string text;
  };
  std::map<int, std::string> texts;
  int progress = -1;
  std::vector<Box> boxes;
  std::vector<std::string> events;
  std::vector<std::string> transfer_lines;  // kept apart from `events`
};

// Environment variables and a system proxy as a test sets them; nothing is
// set at first.
class FakeEnvironment final : public Environment {
 public:
  std::optional<std::string> Variable(const char* name) override {
    auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  }
  std::optional<SystemProxy> UserSystemProxy() override { return system_proxy; }

  std::map<std::string, std::string> variables;
  std::optional<SystemProxy> system_proxy;
};

// Records launches (succeeding unless told otherwise) and throws on exit.
class RecordingProcess final : public Process {
 public:
  bool Launch(const std::string& command_line) override {
    launches.push_back(command_line);
    return launch_succeeds;
  }
  std::string ExecutableName() override { return executable_name; }
  [[noreturn]] void ExitAtOnce(int code) override {
    throw ProcessExited(code, true);
  }
  [[noreturn]] void ExitNormally(int code) override {
    throw ProcessExited(code, false);
  }

  bool launch_succeeds = true;
  std::string executable_name = "tarvolen-launcher.exe";
  std::vector<std::string> launches;
};

// A fresh temporary folder that becomes the working directory for the
// life of the object; the previous one is restored and the folder removed.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// `size` bytes that do not compress, the same for the same seed.
std::string NoiseData(size_t size, unsigned seed);

// Whole-file helpers for fixtures (binary).
std::string ReadFileOrDie(const std::string& path);
// Reads a file written in text mode (a log), so "\n" is the line end on
// every platform.
std::string ReadTextFileOrDie(const std::string& path);
bool ReadFile(const std::string& path, std::string* contents);
void WriteFileOrDie(const std::string& path, const std::string& contents);
bool FileExists(const std::string& path);
// Makes the file at `path` (created when missing), which must be shorter,
// `size` bytes long by writing one zero byte at its end through the
// platform's files: what lies between stays a hole, so even gigabytes cost
// no disk.
void GrowFileOrDie(const std::string& path, int64_t size);

// A launcher's reporting set up over fakes, with the real files of the
// platform and the main log in the working directory.
struct FakeWorld {
  FakeWorld();

  std::unique_ptr<Files> files;
  std::unique_ptr<Clock> clock;
  std::unique_ptr<Sockets> sockets;
  FakeEnvironment environment;
  RecordingView view;
  ThrowingHalt halt;
  RecordingProcess process;
  Platform platform;
  Log log;
  Reporter reporter;

  // What the main log holds so far, read as text.
  std::string MainLog();
};

}  // namespace tarvolen::testing

#endif  // TARVOLEN_TESTS_SUPPORT_FAKES_H_
