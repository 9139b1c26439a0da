#include "publish/launcher_reading.h"

#include <cstdlib>
#include <memory>

#include "commands/command_file.h"
#include "commands/run_state.h"
#include "net/server_list.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sockets.h"
#include "platform/view.h"
#include "report/log.h"
#include "report/reporter.h"
#include "util/own_files.h"

namespace tarvolen::publish {

namespace {

// Thrown by the halt and exit hooks, so that the directive code unwinds out
// of ProcessCommandFile where a launcher would stop.
struct LauncherStops {};

// The game folder as the directives see it: deletes are noted, not done.
class NotingFiles final : public FilesWrapper {
 public:
  NotingFiles(Files& target, std::vector<std::string>* deletes)
      : FilesWrapper(target), deletes_(*deletes) {}

  bool DeleteInGameFolder(const char* path) override {
    deletes_.push_back(path);
    return false;
  }

 private:
  std::vector<std::string>& deletes_;
};

bool ResolverTakes(const char* host) {
  if (*host == '\0') return false;
  for (const char* c = host; *c != '\0'; ++c) {
    const bool allowed = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                         (*c >= '0' && *c <= '9') || *c == '-' || *c == '.' ||
                         *c == '_';
    if (!allowed) return false;
  }
  return true;
}

// Sockets that look nothing up: a host name a resolver takes is found at a
// placeholder address.
class NoLookupSockets final : public SocketsWrapper {
 public:
  using SocketsWrapper::SocketsWrapper;

  bool Resolve(const char* host, uint32_t* address) override {
    if (!ResolverTakes(host)) return false;
    *address = 0x0100007fu;  // any address but 0
    return true;
  }
};

// The view, halt and exit of a launcher that shows nothing and stops by
// unwinding; it keeps the notices and every problem text.
class Recorder final : public View, public Halt, public Process {
 public:
  explicit Recorder(LauncherReading* reading) : reading_(*reading) {}

  // Reports the problem still being drawn.
  void Flush() {
    if (drawing_) reading_.problems.push_back(newest_);
    drawing_ = false;
  }

  void SetText(int control_id, const char* text) override {
    if (control_id == kControlStatus) status_ = text;
    if (control_id == kControlProblemLabel) {
      // AddProblem draws the label, then every slot, the newest last.
      Flush();
      drawing_ = true;
    } else if (control_id >= kControlProblem1 &&
               control_id < kControlProblem1 + ProblemList::kSlots) {
      newest_ = text;
    }
  }
  void SetProgressPosition(int) override {}
  void ShowMessageBox(const char* text, const char*) override {
    reading_.notices.push_back(text);
  }

  [[noreturn]] void Forever() override {
    drawing_ = false;  // the stop's own text, drawn as a problem too
    reading_.stop_text = status_;
    throw LauncherStops();
  }

  bool Launch(const std::string&) override { return false; }
  std::string ExecutableName() override { return ""; }
  [[noreturn]] void ExitAtOnce(int) override { throw LauncherStops(); }
  [[noreturn]] void ExitNormally(int) override {
    reading_.fatal = true;
    if (!reading_.notices.empty()) {
      reading_.fatal_text = reading_.notices.back();
      reading_.notices.pop_back();
    }
    throw LauncherStops();
  }

 private:
  LauncherReading& reading_;
  std::string status_;
  bool drawing_ = false;
  std::string newest_;
};

}  // namespace

bool ReadAsLauncher(const std::string& path, const PlatformNames& names,
                    LauncherReading* reading) {
  *reading = LauncherReading();
  std::unique_ptr<Files> native_files = NewNativeFiles();
  std::unique_ptr<Sockets> native_sockets = NewNativeSockets();
  NotingFiles files(*native_files, &reading->deletes);
  NoLookupSockets sockets(*native_sockets);
  Recorder recorder(reading);
  Log log(files);  // never opened: nothing is logged
  Reporter reporter(log, recorder, recorder, recorder);
  ServerList servers;
  RunState run;
  CommandFileContext context{files, sockets, reporter,         servers,
                             run,   names,   ShippedOwnFiles()};
  bool opened = true;
  try {
    opened = ProcessCommandFile(context, path.c_str());
  } catch (const LauncherStops&) {
  }
  recorder.Flush();
  for (int i = 0; i < run.updates.count; ++i) {
    reading->updates.push_back(run.updates.names[i]);
  }
  reading->has_run = !run.run_command.empty();
  reading->run_command = run.run_command;
  for (int i = 0; i < servers.count; ++i) {
    const ServerEntry& entry = servers.entries[i];
    reading->servers.push_back({entry.host, entry.port, entry.path});
  }
  reading->fallback_server = run.fallback_server_spec;
  return opened;
}

}  // namespace tarvolen::publish
