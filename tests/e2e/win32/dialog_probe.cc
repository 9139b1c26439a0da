// Checks the Windows launcher's progress dialog from outside, as a user (and
// a debugger) sees it:
//
//   dialog_probe LAUNCHER.exe cancel|close|escape|fatal [transfer-line]
//
// 1. The dialog template "Tessary" and the icon group "ICONMAIN" in the
//    program's resources, read as data. With "transfer-line" the template
//    must have the download line too (control 1013, below the problem
//    lines, in a dialog 300 x 111); without it, exactly the eight controls
//    of 300 x 101.
// 2. The launcher runs as this program's debuggee. When its worker thread is
//    created the dialog must exist, hidden, with its six static texts empty;
//    the worker is held there, so the shown window is checked before the
//    worker can write to it.
// 3. The worker is let go and must reach the status line; with "fatal" the
//    probe waits for the fatal stop (the bar at 100) and checks the window
//    still answers.
// 4. The program is ended by the Cancel button (cancel, fatal), the close
//    box (close) or the Escape key (escape), and must exit with code 0.
//
// Prints one line per failed check and exits with 1 when any failed.

#include <windows.h>

#include <commctrl.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/view.h"

namespace tarvolen {
namespace {

constexpr char kCaption[] = "Tarvolen Launcher";
constexpr DWORD kWaitMs = 30000;

int failures = 0;
int failures_before_section = 0;

void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Fail(const char* format, ...) {
  ++failures;
  std::va_list arguments;
  va_start(arguments, format);
  std::fputs("FAIL: ", stdout);
  std::vprintf(format, arguments);
  std::fputs("\n", stdout);
  std::fflush(stdout);
  va_end(arguments);
}

// Ends a section of checks: "ok" when none of them failed.
void Note(const char* text) {
  std::printf("%s: %s\n", failures == failures_before_section ? "ok" : "failed",
              text);
  std::fflush(stdout);
  failures_before_section = failures;
}

void CheckText(const char* what, const std::string& seen,
               const std::string& expected) {
  if (seen != expected) {
    Fail("%s is \"%s\", not \"%s\"", what, seen.c_str(), expected.c_str());
  }
}

struct ExpectedControl {
  int id;
  const char* window_class;  // as GetClassName gives it
  WORD atom;                 // the template's class atom, 0 for a name
  DWORD kind_mask;           // style bits that must equal `kind`
  DWORD kind;
  short x, y, cx, cy;
  const char* text;  // template text; null: any placeholder
};

// The dialog's controls in template order; the download line last, in a
// dialog that has it.
const ExpectedControl kAllControls[] = {
    {kControlCancel, "Button", 0x0080, 0x0F | WS_TABSTOP,
     BS_PUSHBUTTON | WS_TABSTOP, 243, 3, 50, 14, "Cancel"},
    {kControlProgress, "msctls_progress32", 0, WS_BORDER, WS_BORDER, 7, 19, 286,
     11, "Progress1"},
    {kControlStatus, "Static", 0x0082, SS_TYPEMASK, SS_LEFT, 7, 6, 227, 8,
     nullptr},
    {kControlProblemLabel, "Static", 0x0082, SS_TYPEMASK, SS_LEFT, 7, 33, 227,
     8, "Recent Problems:"},
    {kControlProblem1, "Static", 0x0082, SS_TYPEMASK, SS_LEFT, 20, 46, 273, 8,
     "Problem Report 1"},
    {kControlProblem1 + 1, "Static", 0x0082, SS_TYPEMASK, SS_LEFT, 20, 59, 273,
     8, "Problem Report 2"},
    {kControlProblem1 + 2, "Static", 0x0082, SS_TYPEMASK, SS_LEFT, 20, 72, 273,
     8, "Problem Report 3"},
    {kControlProblem1 + 3, "Static", 0x0082, SS_TYPEMASK, SS_LEFT, 20, 85, 273,
     8, "Problem Report 4"},
    {kControlTransfer, "Static", 0x0082, SS_TYPEMASK, SS_LEFT, 7, 98, 286, 8,
     ""},
};

// What the launcher's dialog is expected to hold, by its build.
struct Expected {
  int control_count = 8;  // of kAllControls
  short height = 101;
  // The texts that are empty before the worker writes: those WM_INITDIALOG
  // empties, and the download line.
  std::vector<int> static_ids = {kControlStatus,       kControlProblemLabel,
                                 kControlProblem1,     kControlProblem1 + 1,
                                 kControlProblem1 + 2, kControlProblem1 + 3};
};
Expected expected;

// Reads a dialog template: words, strings and ordinals in the resource.
class TemplateReader {
 public:
  TemplateReader(const BYTE* data, DWORD size) : data_(data), size_(size) {}

  bool ok() const { return ok_; }
  WORD Word() {
    WORD value = 0;
    Take(&value, sizeof(value));
    return value;
  }
  DWORD Dword() {
    DWORD value = 0;
    Take(&value, sizeof(value));
    return value;
  }
  short Short() { return static_cast<short>(Word()); }
  // A zero-ended UTF-16 string (ASCII here).
  std::string String() {
    std::string text;
    for (WORD c = Word(); ok_ && c != 0; c = Word()) {
      text.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return text;
  }
  // A string or 0xFFFF and an ordinal; gives the ordinal or 0.
  WORD StringOrOrdinal(std::string* text) {
    WORD first = Word();
    if (first == 0xFFFF) return Word();
    text->clear();
    for (WORD c = first; ok_ && c != 0; c = Word()) {
      text->push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return 0;
  }
  void AlignToDword() { at_ = (at_ + 3) & ~DWORD{3}; }
  void Skip(DWORD bytes) {
    if (at_ + bytes > size_) ok_ = false;
    at_ += bytes;
  }

 private:
  void Take(void* out, DWORD bytes) {
    if (!ok_ || at_ + bytes > size_) {
      ok_ = false;
      return;
    }
    std::memcpy(out, data_ + at_, bytes);
    at_ += bytes;
  }

  const BYTE* data_;
  DWORD size_;
  DWORD at_ = 0;
  bool ok_ = true;
};

const BYTE* Resource(HMODULE module, const char* name, const char* type,
                     DWORD* size) {
  HRSRC found = FindResourceA(module, name, type);
  if (found == nullptr) return nullptr;
  HGLOBAL loaded = LoadResource(module, found);
  *size = SizeofResource(module, found);
  return loaded == nullptr ? nullptr
                           : static_cast<const BYTE*>(LockResource(loaded));
}

void CheckDialogTemplate(HMODULE module) {
  DWORD size = 0;
  const BYTE* data = Resource(module, "Tessary", RT_DIALOG, &size);
  if (data == nullptr) {
    Fail("no dialog template \"Tessary\"");
    return;
  }
  TemplateReader in(data, size);
  DWORD style = in.Dword();
  if (LOWORD(style) == 1 && HIWORD(style) == 0xFFFF) {
    Fail("\"Tessary\" is an extended template; a standard one is expected");
    return;
  }
  const DWORD kStyle =
      WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  if (style != kStyle) Fail("dialog style %#lx, not %#lx", style, kStyle);
  in.Dword();  // extended style
  WORD count = in.Word();
  in.Short();  // x
  in.Short();  // y
  short cx = in.Short();
  short cy = in.Short();
  if (cx != 300 || cy != expected.height) {
    Fail("dialog size %dx%d, not 300x%d", cx, cy, expected.height);
  }
  std::string menu, window_class;
  if (in.StringOrOrdinal(&menu) != 0 || !menu.empty())
    Fail("dialog has a menu");
  if (in.StringOrOrdinal(&window_class) != 0 || !window_class.empty()) {
    Fail("dialog has a window class of its own");
  }
  CheckText("dialog caption", in.String(), kCaption);
  WORD points = in.Word();
  if (points != 8) Fail("font size %u, not 8", points);
  CheckText("dialog font", in.String(), "MS Sans Serif");
  if (count != expected.control_count) {
    Fail("%u controls, not %d", count, expected.control_count);
  }
  for (int i = 0; i < count && i < expected.control_count && in.ok(); ++i) {
    const ExpectedControl& want = kAllControls[i];
    in.AlignToDword();
    DWORD item_style = in.Dword();
    in.Dword();  // extended style
    short x = in.Short(), y = in.Short(), w = in.Short(), h = in.Short();
    WORD id = in.Word();
    std::string class_name, text;
    WORD atom = in.StringOrOrdinal(&class_name);
    in.StringOrOrdinal(&text);
    in.Skip(in.Word());  // creation data
    if (id != want.id) {
      Fail("control %d has id %u, not %d", i + 1, id, want.id);
      continue;
    }
    // Class names compare without case; the resource compiler may have
    // upper-cased them.
    if (want.atom != 0 ? atom != want.atom
                       : atom != 0 || lstrcmpiA(class_name.c_str(),
                                                want.window_class) != 0) {
      Fail("control %d: class atom %#x \"%s\", not %s", id, atom,
           class_name.c_str(), want.window_class);
    }
    const DWORD kShown = WS_CHILD | WS_VISIBLE;
    if ((item_style & kShown) != kShown ||
        (item_style & want.kind_mask) != want.kind) {
      Fail("control %d: style %#lx", id, item_style);
    }
    if (x != want.x || y != want.y || w != want.cx || h != want.cy) {
      Fail("control %d at %d,%d size %dx%d, not %d,%d size %dx%d", id, x, y, w,
           h, want.x, want.y, want.cx, want.cy);
    }
    if (want.text != nullptr) {
      CheckText("template text", text, want.text);
    } else if (text.empty()) {
      Fail("control %d has no placeholder text", id);
    }
  }
  if (!in.ok()) Fail("dialog template ends early");
  Note("dialog template");
}

#pragma pack(push, 2)
struct IconGroupEntry {
  BYTE width, height, colors, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

void CheckIconGroup(HMODULE module) {
  DWORD size = 0;
  const BYTE* data = Resource(module, "ICONMAIN", RT_GROUP_ICON, &size);
  if (data == nullptr || size < 6) {
    Fail("no icon group \"ICONMAIN\"");
    return;
  }
  WORD count;
  std::memcpy(&count, data + 4, sizeof(count));
  if (size < 6 + count * sizeof(IconGroupEntry)) {
    Fail("icon group too short");
    return;
  }
  std::string sizes;
  for (WORD i = 0; i < count; ++i) {
    IconGroupEntry entry;
    std::memcpy(&entry, data + 6 + i * sizeof(entry), sizeof(entry));
    sizes += std::to_string(entry.width) + "x" + std::to_string(entry.height) +
             "x" + std::to_string(entry.bit_count) + " ";
    DWORD image_size = 0;
    const BYTE* image =
        Resource(module, MAKEINTRESOURCEA(entry.id), RT_ICON, &image_size);
    BITMAPINFOHEADER header;
    if (image == nullptr || image_size < sizeof(header)) {
      Fail("icon image %u missing", entry.id);
      continue;
    }
    std::memcpy(&header, image, sizeof(header));
    if (header.biWidth != entry.width || header.biBitCount != 32) {
      Fail("icon image %u is %ldx%u bits", entry.id, header.biWidth,
           header.biBitCount);
    }
  }
  CheckText("icon images", sizes, "48x48x32 32x32x32 16x16x32 ");
  Note("icon group");
}

// The launcher's top-level dialog with the caption, or null.
struct WindowSearch {
  DWORD process_id;
  HWND found;
};

BOOL CALLBACK ConsiderWindow(HWND window, LPARAM search_address) {
  auto* search = reinterpret_cast<WindowSearch*>(search_address);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char window_class[64] = "";
  WCHAR caption[64] = L"";
  GetClassNameA(window, window_class, sizeof(window_class));
  // No message is sent: the launcher may be stopped in the debugger.
  InternalGetWindowText(window, caption, 64);
  if (owner == search->process_id && std::strcmp(window_class, "#32770") == 0 &&
      std::wcscmp(caption, L"Tarvolen Launcher") == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindLauncherDialog(DWORD process_id) {
  WindowSearch search{process_id, nullptr};
  EnumWindows(ConsiderWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string ServerSideText(HWND window) {
  WCHAR text[256] = L"";
  int length = InternalGetWindowText(window, text, 256);
  std::string ascii;
  for (int i = 0; i < length; ++i) {
    ascii.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
  }
  return ascii;
}

// A control's text through WM_GETTEXT, which the UI thread must answer.
bool ControlText(HWND dialog, int id, std::string* text) {
  HWND control = GetDlgItem(dialog, id);
  char buffer[1100] = "";
  DWORD_PTR length = 0;
  if (control == nullptr ||
      !SendMessageTimeoutA(control, WM_GETTEXT, sizeof(buffer),
                           reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                           5000, &length)) {
    return false;
  }
  text->assign(buffer, length);
  return true;
}

template <typename Condition>
bool WaitFor(Condition condition) {
  for (DWORD waited = 0; waited < kWaitMs; waited += 50) {
    if (condition()) return true;
    Sleep(50);
  }
  return condition();
}

struct Run {
  const char* mode;
  PROCESS_INFORMATION launcher = {};
  HWND dialog = nullptr;
  HANDLE worker = nullptr;
};

// What the worker's creation shows: the dialog exists and its static texts
// are empty. Whether the dialog is shown yet says nothing: the thread's
// creation is reported when the new thread first runs, and the UI thread
// that made it may have shown the dialog by then (it does on a busy
// machine).
void CheckAtWorkerStart(const Run& run) {
  for (int id : expected.static_ids) {
    HWND control = GetDlgItem(run.dialog, id);
    if (control == nullptr) {
      Fail("no control %d", id);
    } else if (!ServerSideText(control).empty()) {
      Fail("control %d holds \"%s\" when the worker starts", id,
           ServerSideText(control).c_str());
    }
  }
  Note("worker created during initialisation, texts empty");
}

// Runs on its own thread while the main thread serves debug events.
DWORD WINAPI CheckShownDialog(void* run_address) {
  Run& run = *static_cast<Run*>(run_address);
  HWND dialog = run.dialog;
  if (!WaitFor([&] { return IsWindowVisible(dialog) != FALSE; })) {
    Fail("dialog never shown");
  }
  char window_class[64] = "";
  for (int i = 0; i < expected.control_count; ++i) {
    const ExpectedControl& want = kAllControls[i];
    HWND control = GetDlgItem(dialog, want.id);
    if (control == nullptr) {
      Fail("no control %d in the dialog", want.id);
      continue;
    }
    GetClassNameA(control, window_class, sizeof(window_class));
    CheckText("control class", window_class, want.window_class);
  }
  if (expected.control_count == 8 &&
      GetDlgItem(dialog, kControlTransfer) != nullptr) {
    Fail("a download line in a dialog without one");
  }
  std::string text;
  for (int id : expected.static_ids) {
    if (!ControlText(dialog, id, &text)) Fail("control %d does not answer", id);
    CheckText("a static text while the worker waits", text, "");
  }
  if (!ControlText(dialog, kControlCancel, &text)) Fail("no Cancel answers");
  CheckText("the button", text, "Cancel");
  if (!IsWindowEnabled(GetDlgItem(dialog, kControlCancel))) {
    Fail("Cancel is disabled");
  }
  Note("shown dialog with empty texts and Cancel");

  ResumeThread(run.worker);
  if (!WaitFor([&] {
        return ControlText(dialog, kControlStatus, &text) && !text.empty();
      })) {
    Fail("the worker never set the status line");
  } else {
    Note("the worker writes to the status line");
  }

  HWND progress = GetDlgItem(dialog, kControlProgress);
  if (std::strcmp(run.mode, "fatal") == 0) {
    DWORD_PTR position = 0;
    if (!WaitFor([&] {
          return SendMessageTimeoutA(progress, PBM_GETPOS, 0, 0,
                                     SMTO_ABORTIFHUNG, 5000, &position) &&
                 position == 100;
        })) {
      Fail("no fatal stop: the bar stays at %lu",
           static_cast<unsigned long>(position));
    }
    Sleep(500);  // the worker sleeps from now on; the window must not
    DWORD_PTR ignored;
    if (!SendMessageTimeoutA(dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000,
                             &ignored)) {
      Fail("the window does not answer after the fatal stop");
    } else {
      Note("fatal stop: bar full, window answers");
    }
  }

  // The process ends while the message is handled, so no answer comes.
  DWORD_PTR ignored;
  HWND cancel = GetDlgItem(dialog, kControlCancel);
  if (std::strcmp(run.mode, "close") == 0) {
    PostMessageA(dialog, WM_CLOSE, 0, 0);
  } else if (std::strcmp(run.mode, "escape") == 0) {
    // Posted, so that it comes through the message loop's IsDialogMessage.
    PostMessageA(cancel, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
  } else {
    SendMessageTimeoutA(cancel, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 2000,
                        &ignored);
  }
  return 0;
}

// Serves the debug events of the launcher until it exits. Returns its exit
// code, or -1 when it did not exit in time.
long DebugUntilExit(Run& run) {
  HANDLE checker = nullptr;
  DWORD deadline = GetTickCount() + 4 * kWaitMs;
  for (;;) {
    DEBUG_EVENT event;
    if (!WaitForDebugEvent(&event, 1000)) {
      if (static_cast<LONG>(GetTickCount() - deadline) > 0) return -1;
      continue;
    }
    DWORD answer = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        if (event.u.CreateProcessInfo.hFile) {
          CloseHandle(event.u.CreateProcessInfo.hFile);
        }
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
        break;
      case CREATE_THREAD_DEBUG_EVENT:
        // Threads made before the dialog exists are not the worker.
        if (run.worker == nullptr) {
          run.dialog = FindLauncherDialog(event.dwProcessId);
          if (run.dialog != nullptr) {
            run.worker = event.u.CreateThread.hThread;
            SuspendThread(run.worker);
            CheckAtWorkerStart(run);
            checker =
                CreateThread(nullptr, 0, CheckShownDialog, &run, 0, nullptr);
          }
        }
        break;
      case EXCEPTION_DEBUG_EVENT:
        if (event.u.Exception.ExceptionRecord.ExceptionCode !=
            EXCEPTION_BREAKPOINT) {
          answer = DBG_EXCEPTION_NOT_HANDLED;
        }
        break;
      case EXIT_PROCESS_DEBUG_EVENT: {
        long code = static_cast<long>(event.u.ExitProcess.dwExitCode);
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
        if (checker != nullptr) {
          WaitForSingleObject(checker, kWaitMs);
          CloseHandle(checker);
        }
        if (run.worker == nullptr) Fail("no worker thread after the dialog");
        return code;
      }
      default:
        break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, answer);
  }
}

int Probe(const char* launcher, const char* mode) {
  HMODULE module = LoadLibraryExA(launcher, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    Fail("cannot read %s", launcher);
    return 1;
  }
  CheckDialogTemplate(module);
  CheckIconGroup(module);
  FreeLibrary(module);

  Run run;
  run.mode = mode;
  std::string command_line = std::string("\"") + launcher + "\" -window";
  std::vector<char> text(command_line.begin(), command_line.end());
  text.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  if (!CreateProcessA(nullptr, text.data(), nullptr, nullptr, FALSE,
                      DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr, &startup,
                      &run.launcher)) {
    Fail("cannot start %s: error %lu", launcher, GetLastError());
    return 1;
  }
  long code = DebugUntilExit(run);
  if (code == -1) {
    Fail("the launcher did not end; stopping it");
    TerminateProcess(run.launcher.hProcess, 99);
  } else if (code != 0) {
    Fail("the launcher ended with exit code %ld, not 0", code);
  } else {
    Note("the launcher ended with exit code 0");
  }
  CloseHandle(run.launcher.hThread);
  CloseHandle(run.launcher.hProcess);
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace tarvolen

int main(int argc, char** argv) {
  const char* modes[] = {"cancel", "close", "escape", "fatal"};
  bool known = false;
  for (const char* mode : modes) {
    known =
        known || ((argc == 3 || argc == 4) && std::strcmp(argv[2], mode) == 0);
  }
  const bool transfer_line =
      argc == 4 && std::strcmp(argv[3], "transfer-line") == 0;
  if (!known || (argc == 4 && !transfer_line)) {
    std::fprintf(stderr,
                 "usage: dialog_probe LAUNCHER.exe cancel|close|escape|fatal "
                 "[transfer-line]\n");
    return 64;
  }
  if (transfer_line) {
    tarvolen::expected.control_count = 9;
    tarvolen::expected.height = 111;
    tarvolen::expected.static_ids.push_back(tarvolen::kControlTransfer);
  }
  return tarvolen::Probe(argv[1], argv[2]);
}
