// Starts the Windows launcher with an exact command line and tells how it
// ended, for the end-to-end scripts beside it:
//
//   launcher_starter TIMEOUT_MS STOP_FILE COMMAND_LINE
//
// COMMAND_LINE goes to CreateProcess as it is, with no application name, so
// the launcher's GetCommandLineA is that text to the character; the launcher
// gets this program's working folder and environment. Then the launcher may
// end by itself, or STOP_FILE appears (the script has seen what it waited
// for): the launcher's dialog is read and its Cancel button pressed; or
// STOP_FILE followed by ".kill" appears: the launcher is terminated at once,
// as a crash ends it.
//
// Prints, one line each:
//   status: TEXT    the dialog's status line at the stop
//   progress: N     the progress bar's position at the stop
//   transfer: TEXT  the download line at the stop, when the dialog has one
//   ended N         the launcher ended by itself with exit code N
//   cancelled N     it ended after Cancel with exit code N
//   killed          it was terminated for the ".kill" file
// Exit code 0 when the launcher ended either way; 1 when it could not be
// started, had no dialog at the stop, or did not end in time (it is then
// terminated); 64 for wrong arguments.

#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/view.h"

namespace tarvolen {
namespace {

constexpr DWORD kPollMs = 50;
constexpr DWORD kCancelWaitMs = 10000;
constexpr UINT kAnswerMs = 5000;

struct DialogSearch {
  DWORD process_id;
  HWND found;
};

BOOL CALLBACK ConsiderWindow(HWND window, LPARAM search_address) {
  auto* search = reinterpret_cast<DialogSearch*>(search_address);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char window_class[64] = "";
  char caption[64] = "";
  GetClassNameA(window, window_class, sizeof(window_class));
  GetWindowTextA(window, caption, sizeof(caption));
  if (owner == search->process_id && std::strcmp(window_class, "#32770") == 0 &&
      std::strcmp(caption, "Tarvolen Launcher") == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// The launcher's progress dialog, or null.
HWND FindDialog(DWORD process_id) {
  DialogSearch search{process_id, nullptr};
  EnumWindows(ConsiderWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Prints the status line, the bar's position and the download line (when
// the dialog has it), then presses Cancel.
bool ReadAndCancel(HWND dialog) {
  char text[1100] = "";
  DWORD_PTR length = 0;
  HWND status = GetDlgItem(dialog, kControlStatus);
  if (status == nullptr ||
      !SendMessageTimeoutA(status, WM_GETTEXT, sizeof(text),
                           reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                           kAnswerMs, &length)) {
    std::printf("no status line answers\n");
    return false;
  }
  std::printf("status: %.*s\n", static_cast<int>(length), text);
  DWORD_PTR position = 0;
  if (!SendMessageTimeoutA(GetDlgItem(dialog, kControlProgress), PBM_GETPOS, 0,
                           0, SMTO_ABORTIFHUNG, kAnswerMs, &position)) {
    std::printf("no progress bar answers\n");
    return false;
  }
  std::printf("progress: %lu\n", static_cast<unsigned long>(position));
  if (HWND transfer = GetDlgItem(dialog, kControlTransfer)) {
    if (!SendMessageTimeoutA(transfer, WM_GETTEXT, sizeof(text),
                             reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                             kAnswerMs, &length)) {
      std::printf("no download line answers\n");
      return false;
    }
    std::printf("transfer: %.*s\n", static_cast<int>(length), text);
  }
  std::fflush(stdout);
  // The launcher ends while it handles the click, so no answer comes back.
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(GetDlgItem(dialog, kControlCancel), BM_CLICK, 0, 0,
                      SMTO_ABORTIFHUNG, 2000, &ignored);
  return true;
}

int Start(DWORD timeout_ms, const char* stop_file, const char* command_line) {
  std::vector<char> text(command_line,
                         command_line + std::strlen(command_line));
  text.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION launcher = {};
  if (!CreateProcessA(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &launcher)) {
    std::printf("cannot start \"%s\": error %lu\n", command_line,
                GetLastError());
    return 1;
  }
  CloseHandle(launcher.hThread);
  const std::string kill_file = std::string(stop_file) + ".kill";

  int result = 1;
  DWORD waited = 0;
  DWORD exit_code = 0;
  for (;;) {
    if (WaitForSingleObject(launcher.hProcess, kPollMs) == WAIT_OBJECT_0) {
      GetExitCodeProcess(launcher.hProcess, &exit_code);
      std::printf("ended %lu\n", exit_code);
      result = 0;
      break;
    }
    if (GetFileAttributesA(kill_file.c_str()) != INVALID_FILE_ATTRIBUTES) {
      TerminateProcess(launcher.hProcess, 9);
      WaitForSingleObject(launcher.hProcess, kCancelWaitMs);
      std::printf("killed\n");
      result = 0;
      break;
    }
    if (GetFileAttributesA(stop_file) != INVALID_FILE_ATTRIBUTES) {
      HWND dialog = FindDialog(launcher.dwProcessId);
      if (dialog == nullptr) {
        std::printf("no dialog to cancel\n");
      } else if (ReadAndCancel(dialog) &&
                 WaitForSingleObject(launcher.hProcess, kCancelWaitMs) ==
                     WAIT_OBJECT_0) {
        GetExitCodeProcess(launcher.hProcess, &exit_code);
        std::printf("cancelled %lu\n", exit_code);
        result = 0;
      } else {
        std::printf("Cancel did not end the launcher\n");
      }
      break;
    }
    waited += kPollMs;
    if (waited >= timeout_ms) {
      std::printf("the launcher did not end in %lu ms\n", timeout_ms);
      break;
    }
  }
  if (result != 0) TerminateProcess(launcher.hProcess, 99);
  CloseHandle(launcher.hProcess);
  std::fflush(stdout);
  return result;
}

}  // namespace
}  // namespace tarvolen

int main(int argc, char** argv) {
  char* end = nullptr;
  unsigned long timeout_ms = argc == 4 ? std::strtoul(argv[1], &end, 10) : 0;
  if (argc != 4 || *end != '\0' || timeout_ms == 0) {
    std::fprintf(stderr,
                 "usage: launcher_starter TIMEOUT_MS STOP_FILE COMMAND_LINE\n");
    return 64;
  }
  return tarvolen::Start(timeout_ms, argv[2], argv[3]);
}
