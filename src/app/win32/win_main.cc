// The Windows launcher: WinMain, the progress dialog "Tessary" and its
// worker thread. The UI thread only pumps messages; the worker runs the
// update and ends the process. Cancel, the close box and Escape end the
// process at once with exit code 0.

#include <windows.h>

#include <commctrl.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/launcher.h"
#include "app/own_file_guard.h"
#include "app/update_run.h"
#include "app/win32/dialog_view.h"
#include "app/win32/holder_dialog.h"
#include "platform/command_line.h"
#include "platform/platform.h"
#include "platform/view.h"

namespace tarvolen {
namespace {

// What the dialog procedure and the exit handler reach. Set once by WinMain
// before the dialog exists; the objects live in WinMain's frame, which is
// never left before the process ends.
struct EntryState {
  Launcher& launcher;
  DialogView& view;
  HANDLE worker = nullptr;  // kept, never waited on or closed
  DWORD worker_id = 0;
};
EntryState* entry_state = nullptr;

constexpr int kEmptiedAtStart[] = {kControlStatus,       kControlProblemLabel,
                                   kControlProblem1,     kControlProblem1 + 1,
                                   kControlProblem1 + 2, kControlProblem1 + 3};

DWORD WINAPI Worker(void* launcher) {
  UpdateRun(*static_cast<Launcher*>(launcher));
  return 0;
}

INT_PTR CALLBACK DialogProcedure(HWND dialog, UINT message, WPARAM wparam,
                                 LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      entry_state->view.Attach(dialog);
      for (int id : kEmptiedAtStart) SetDlgItemTextA(dialog, id, "");
      entry_state->worker =
          CreateThread(nullptr, 0, Worker, &entry_state->launcher, 0,
                       &entry_state->worker_id);
      return TRUE;
    case WM_COMMAND:
      // Cancel; IDCANCEL comes from the close box and the Escape key.
      if (LOWORD(wparam) == kControlCancel || LOWORD(wparam) == IDCANCEL) {
        entry_state->launcher.platform.process->ExitAtOnce(0);
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// The normal exit (after a fatal notice) closes the named logs.
void CloseNamedLogs() {
  if (entry_state != nullptr) entry_state->launcher.log.named.CloseAll();
}

}  // namespace
}  // namespace tarvolen

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  using namespace tarvolen;

  std::unique_ptr<Files> files = NewNativeFiles();
  std::unique_ptr<Clock> clock = NewNativeClock();
  std::unique_ptr<Environment> environment = NewNativeEnvironment();
  std::unique_ptr<Sockets> sockets = NewNativeSockets();
  std::unique_ptr<Process> process = NewNativeProcess();
  std::unique_ptr<Halt> halt = NewSleepingHalt();
  std::unique_ptr<FolderHold> folder_hold = NewNativeFolderHold();
  // The build's TARVOLEN_TRANSFER_LINE, as the dialog template has it.
  DialogView view(TARVOLEN_TRANSFER_LINE_SHOWN != 0);

  Platform platform;
  OwnFileGuard guarded_files(*files);
  platform.files = &guarded_files;
  platform.clock = clock.get();
  platform.environment = environment.get();
  platform.sockets = sockets.get();
  platform.process = process.get();
  platform.view = &view;
  platform.halt = halt.get();
  platform.folder_hold = folder_hold.get();

  Launcher launcher(platform);
  EntryState state{launcher, view};
  entry_state = &state;
  std::atexit(CloseNamedLogs);

  // A second launcher in the same game folder shows the first one's dialog
  // and ends, before it touches the log.
  const std::string folder_key = WorkingFolderKey();
  if (!HoldFolderUnlessHolderShown(*platform.folder_hold, folder_key)) {
    process->ExitAtOnce(0);
  }
  guarded_files.ReportTo(&launcher.reporter);
  launcher.own_file_guard = &guarded_files;
  OpenMainLog(guarded_files, launcher.log);
  launcher.own_command_line = CommandLineTail(GetCommandLineA());
  launcher.run.fallback_server_spec.clear();
  InitCommonControls();

  HWND dialog =
      CreateDialogParamA(instance, "Tessary", nullptr, DialogProcedure, 0);
  // The view got the same handle before the worker started.
  ShowWindow(dialog, SW_SHOW);
  PublishHolderDialog(folder_key, dialog);

  // GetMessage gives 0 for the quit message (which nothing posts) and -1 on
  // an error; both end the loop.
  MSG message = {};
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (IsDialogMessageA(dialog, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}
