// The POSIX launcher: the same run as on Windows, with a desktop window, a
// terminal or a batch front end. Takes no options of its own: its arguments
// go to the client.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/launcher.h"
#include "app/own_file_guard.h"
#include "app/posix/front_end.h"
#include "app/update_run.h"
#include "platform/command_line.h"

namespace tarvolen {
namespace {

// The named logs are closed when the process leaves through the normal exit
// (after a fatal notice). Set once before the worker starts.
FileList* named_logs_at_exit = nullptr;

void CloseNamedLogs() {
  if (named_logs_at_exit != nullptr) named_logs_at_exit->CloseAll();
}

std::unique_ptr<FrontEnd> ChooseFrontEnd(Process& process, Clock& clock) {
  const char* choice = std::getenv("TARVOLEN_UI");
  if (choice != nullptr && std::strcmp(choice, "batch") == 0) {
    return NewBatchFrontEnd(stderr, process, clock);
  }
  bool window_asked = choice != nullptr && std::strcmp(choice, "window") == 0;
  if (choice == nullptr || *choice == '\0' || window_asked) {
    std::string error;
    std::unique_ptr<FrontEnd> window = NewWindowFrontEnd(process, &error);
    if (window != nullptr) return window;
    if (window_asked) {
      std::fprintf(stderr, "TARVOLEN_UI=window: %s; using text\n",
                   error.c_str());
    }
  } else if (std::strcmp(choice, "text") != 0) {
    std::fprintf(stderr, "TARVOLEN_UI=%s is not a front end; using text\n",
                 choice);
  }
  return NewTextFrontEnd(stdout, stdin, ::isatty(STDOUT_FILENO) == 1, clock);
}

// The process as the run and Cancel end it: the front end leaves the screen
// in order first, whichever way the process ends.
class LeavingProcess final : public Process {
 public:
  LeavingProcess(Process& process, FrontEnd& front_end)
      : process_(process), front_end_(front_end) {}

  bool Launch(const std::string& command_line) override {
    return process_.Launch(command_line);
  }
  std::string ExecutableName() override { return process_.ExecutableName(); }
  [[noreturn]] void ExitAtOnce(int code) override {
    front_end_.Leave();
    process_.ExitAtOnce(code);
    std::abort();  // an exit never returns
  }
  [[noreturn]] void ExitNormally(int code) override {
    front_end_.Leave();
    process_.ExitNormally(code);
    std::abort();  // an exit never returns
  }

 private:
  Process& process_;
  FrontEnd& front_end_;
};

// Cancel: SIGINT, SIGTERM or SIGHUP ends the process at once with code 0.
void WaitForCancel(const sigset_t& cancel, Process& process) {
  int signal_number = 0;
  while (sigwait(&cancel, &signal_number) != 0) {
  }
  process.ExitAtOnce(0);
}

// Holds the game folder. When another launcher holds it, the front end tells
// the player, and this process either ends at once with exit code 0 without
// touching the folder, or waits for the folder.
void HoldFolder(FolderHold& hold, FrontEnd& front_end, Process& process) {
  const std::string folder_key = WorkingFolderKey();
  FolderHold::Attempt attempt = hold.TryHoldWorkingFolder();
  if (attempt == FolderHold::Attempt::kHeldByAnother) {
    if (front_end.ShowHolder(folder_key)) process.ExitAtOnce(0);
    if (!hold.HoldWorkingFolder()) return;
  } else if (attempt == FolderHold::Attempt::kFailed) {
    return;
  }
  front_end.AnswerShowRequests(folder_key);
}

}  // namespace
}  // namespace tarvolen

int main(int argc, char** argv) {
  using namespace tarvolen;

  // Only the cancel thread takes the cancel signals; threads inherit the mask.
  sigset_t cancel;
  sigemptyset(&cancel);
  sigaddset(&cancel, SIGINT);
  sigaddset(&cancel, SIGTERM);
  sigaddset(&cancel, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &cancel, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<Files> files = NewNativeFiles();
  std::unique_ptr<Clock> clock = NewNativeClock();
  std::unique_ptr<Environment> environment = NewNativeEnvironment();
  std::unique_ptr<Sockets> sockets = NewNativeSockets();
  std::unique_ptr<Process> process = NewNativeProcess();
  std::unique_ptr<FolderHold> folder_hold = NewNativeFolderHold();
  std::unique_ptr<FrontEnd> front_end = ChooseFrontEnd(*process, *clock);
  LeavingProcess leaving_process(*process, *front_end);

  Platform platform;
  OwnFileGuard guarded_files(*files);
  platform.files = &guarded_files;
  platform.clock = clock.get();
  platform.environment = environment.get();
  platform.sockets = sockets.get();
  platform.process = &leaving_process;
  platform.view = &front_end->view();
  platform.halt = &front_end->halt();
  platform.folder_hold = folder_hold.get();

  // Cancel works from here on, also while another launcher holds the folder.
  std::thread(WaitForCancel, std::cref(cancel), std::ref(leaving_process))
      .detach();
  HoldFolder(*platform.folder_hold, *front_end, leaving_process);

  Launcher launcher(platform);
  guarded_files.ReportTo(&launcher.reporter);
  launcher.own_file_guard = &guarded_files;
  OpenMainLog(guarded_files, launcher.log);
  if (launcher.log.main == nullptr) front_end->AfterUnendedOutputLine();
  launcher.own_command_line =
      JoinArguments(std::vector<std::string>(argv + 1, argv + argc));
  named_logs_at_exit = &launcher.log.named;
  std::atexit(CloseNamedLogs);

  front_end->Show();
  std::thread(UpdateRun, std::ref(launcher)).detach();
  front_end->Run();
}
