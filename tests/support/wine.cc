/*
 * Reaches the Unix side from a Windows program through functions that Wine adds to kernel32. They
 * are looked up at run time, as a program linked to them would not start on Windows, and their
 * absence is how the code tells that it is not under Wine. Each function then gives an empty or
 * false result.
 */
#include "tests/support/wine.h"

#include <windows.h>

#include "tests/support/wait_limit.h"

namespace tarvolen::testing {

namespace {

using UnixFileName = char*(CDECL*)(const wchar_t*);
using DosFileName = wchar_t*(CDECL*)(const char*);

// One of Wine's own exports of kernel32, or null on Windows.
template <typename Function>
Function WineExport(const char* name) {
  FARPROC found = GetProcAddress(GetModuleHandleA("kernel32.dll"), name);
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

std::wstring Wide(const std::string& utf8) {
  // The first call only counts the wide characters, the second writes them; neither counts a
  // terminator, as the length is passed.
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                                   static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                      wide.data(), length);
  return wide;
}

}  // namespace

bool UnderWine() {
  return WineExport<UnixFileName>("wine_get_unix_file_name") != nullptr;
}

std::string UnixPath(const std::wstring& windows_path) {
  auto convert = WineExport<UnixFileName>("wine_get_unix_file_name");
  if (convert == nullptr) return std::string();
  char* unix_path = convert(windows_path.c_str());
  if (unix_path == nullptr) return std::string();
  std::string path(unix_path);
  // Wine allocates the result on the process heap, and the caller must free it there.
  HeapFree(GetProcessHeap(), 0, unix_path);
  return path;
}

std::string ShellWord(const std::string& text) {
  std::string word = "'";
  for (char c : text) {
    // A quote cannot be escaped within single quotes, so it closes them, adds \' and opens them
    // again: it's becomes 'it'\''s'.
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

bool RunUnixCommand(const std::string& command,
                    const std::function<bool()>& done) {
  auto convert = WineExport<DosFileName>("wine_get_dos_file_name");
  if (convert == nullptr) return false;
  wchar_t* shell = convert("/bin/sh");
  if (shell == nullptr) return false;
  std::wstring line = L"sh -c \"";
  for (wchar_t c : Wide(command)) {
    // An unescaped double quote would end the single argument that holds the command for sh -c.
    if (c == L'"' || c == L'\\') line += L'\\';
    line += c;
  }
  line += L'"';
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into the command line, so it gets the string's own buffer, not a
  // constant.
  BOOL started = CreateProcessW(shell, line.data(), nullptr, nullptr, FALSE, 0,
                                nullptr, nullptr, &startup, &process);
  HeapFree(GetProcessHeap(), 0, shell);
  if (!started) return false;
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  // On a quiet machine 20000 / 10 gives 2000 looks, 10 ms apart. Time spent in done() comes on
  // top.
  const int steps = WaitLimitMs(20000) / 10;
  for (int step = 0; step < steps; ++step) {
    if (done()) return true;
    Sleep(10);
  }
  // The command is not stopped and may still be running.
  return false;
}

}  // namespace tarvolen::testing
