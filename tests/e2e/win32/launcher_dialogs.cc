// Lists or minimises the progress dialogs of the running launchers, for the
// end-to-end tests of a later launcher in a game folder that one holds:
//
//   launcher_dialogs list|minimize
//
// list      one line per dialog, in no particular order:
//           PROGRAM iconic=N visible=N foreground=N
//           where PROGRAM is the launcher's program path (lower case) and
//           each N is 0 or 1.
// minimize  minimises every dialog, waits until each is, then lists them.
//
// Exit code 0; 1 when a dialog could not be minimised; 64 for wrong
// arguments.

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tarvolen {
namespace {

constexpr DWORD kWaitMs = 10000;
constexpr DWORD kStepMs = 50;

BOOL CALLBACK ConsiderWindow(HWND window, LPARAM found_address) {
  auto* found = reinterpret_cast<std::vector<HWND>*>(found_address);
  char window_class[64] = "";
  char caption[64] = "";
  GetClassNameA(window, window_class, sizeof(window_class));
  GetWindowTextA(window, caption, sizeof(caption));
  if (std::strcmp(window_class, "#32770") == 0 &&
      std::strcmp(caption, "Tarvolen Launcher") == 0) {
    found->push_back(window);
  }
  return TRUE;
}

std::vector<HWND> LauncherDialogs() {
  std::vector<HWND> found;
  EnumWindows(ConsiderWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

// The program path of the process that owns `window`, in lower case.
std::string Program(HWND window) {
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (process == nullptr) return "?";
  char path[MAX_PATH * 4] = "";
  DWORD length = sizeof(path);
  if (!QueryFullProcessImageNameA(process, 0, path, &length)) length = 0;
  CloseHandle(process);
  std::string program(path, length);
  for (char& c : program) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return program;
}

void List() {
  HWND foreground = GetForegroundWindow();
  for (HWND dialog : LauncherDialogs()) {
    std::printf("%s iconic=%d visible=%d foreground=%d\n",
                Program(dialog).c_str(), IsIconic(dialog) ? 1 : 0,
                IsWindowVisible(dialog) ? 1 : 0, dialog == foreground ? 1 : 0);
  }
  std::fflush(stdout);
}

bool MinimizeAll() {
  bool all = true;
  for (HWND dialog : LauncherDialogs()) {
    ShowWindow(dialog, SW_MINIMIZE);
    DWORD waited = 0;
    while (!IsIconic(dialog) && waited < kWaitMs) {
      Sleep(kStepMs);
      waited += kStepMs;
    }
    if (!IsIconic(dialog)) {
      std::printf("not minimised: %s\n", Program(dialog).c_str());
      all = false;
    }
  }
  return all;
}

}  // namespace
}  // namespace tarvolen

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "list") == 0) {
    tarvolen::List();
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "minimize") == 0) {
    bool minimised = tarvolen::MinimizeAll();
    tarvolen::List();
    return minimised ? 0 : 1;
  }
  std::fprintf(stderr, "usage: launcher_dialogs list|minimize\n");
  return 64;
}
