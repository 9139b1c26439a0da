// Reads back what Windows shows of an installed launcher, for the checks of
// the Windows launcher and its installer (check-windows-launcher,
// scripts/release-check):
//
//   windows_inspect properties PROGRAM.exe
//   windows_inspect shortcut LINK.lnk
//   windows_inspect registry KEY
//   windows_inspect run COMMAND_LINE
//
// properties  the version resource as the program's properties show it
//             (one "NAME: VALUE" line per string of the U.S. English,
//             Latin-1 block, then "numeric file version: A.B.C.D" and
//             "numeric product version: A.B.C.D"), the application
//             manifest on one line ("manifest: ..."), and the size and
//             control count of the dialog template "Tessary"
//             ("dialog: 300x101, 8 controls").
// shortcut    the shortcut's "target: ", "arguments: ", "folder: " (its
//             working folder) and "icon: PATH,INDEX" lines.
// registry    every value of the key below HKEY_CURRENT_USER as
//             "NAME=VALUE" (strings as they are, numbers in decimal).
// run         starts COMMAND_LINE as it is (an installer's "/D=" takes the
//             rest of the line, blanks and all, unquoted) and waits for
//             it: its exit code is this program's.
//
// Exit code 0 (run: the program's); 1 when the file or key cannot be read
// or the program not started; 64 for wrong arguments.

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* const kVersionStrings[] = {
    "CompanyName",      "FileDescription", "FileVersion",   "InternalName",
    "OriginalFilename", "ProductName",     "ProductVersion"};

std::string Narrow(const wchar_t* text) {
  char buffer[4096] = "";
  WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof(buffer), nullptr,
                      nullptr);
  return buffer;
}

int Properties(const char* program) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(program, &ignored);
  std::string data(size, '\0');
  if (size == 0 || !GetFileVersionInfoA(program, 0, size, data.data())) {
    std::printf("no version resource in %s\n", program);
    return 1;
  }
  for (const char* name : kVersionStrings) {
    std::string path = std::string("\\StringFileInfo\\040904E4\\") + name;
    char* value = nullptr;
    UINT length = 0;
    if (VerQueryValueA(data.data(), path.c_str(),
                       reinterpret_cast<void**>(&value), &length)) {
      std::printf("%s: %s\n", name, value);
    }
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed),
                     &length) &&
      length >= sizeof(*fixed)) {
    std::printf("numeric file version: %u.%u.%u.%u\n",
                HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    std::printf(
        "numeric product version: %u.%u.%u.%u\n",
        HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
        HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
  }

  HMODULE module = LoadLibraryExA(program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    std::printf("cannot load %s\n", program);
    return 1;
  }
  if (HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), RT_MANIFEST)) {
    const char* text =
        static_cast<const char*>(LockResource(LoadResource(module, found)));
    std::string manifest(text, SizeofResource(module, found));
    for (char& c : manifest) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    std::printf("manifest: %s\n", manifest.c_str());
  }
  if (HRSRC found = FindResourceA(module, "Tessary", RT_DIALOG)) {
    const BYTE* dialog =
        static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    // style, extended style, count, x, y, cx, cy
    WORD count;
    short cx, cy;
    std::memcpy(&count, dialog + 8, sizeof(count));
    std::memcpy(&cx, dialog + 14, sizeof(cx));
    std::memcpy(&cy, dialog + 16, sizeof(cy));
    std::printf("dialog: %dx%d, %u controls\n", cx, cy, count);
  }
  FreeLibrary(module);
  return 0;
}

int Shortcut(const char* link_path) {
  CoInitialize(nullptr);
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  wchar_t path[MAX_PATH * 2] = L"";
  MultiByteToWideChar(CP_ACP, 0, link_path, -1, path, MAX_PATH * 2);
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))) ||
      FAILED(link->QueryInterface(IID_IPersistFile,
                                  reinterpret_cast<void**>(&file))) ||
      FAILED(file->Load(path, STGM_READ))) {
    std::printf("cannot read the shortcut %s\n", link_path);
    return 1;
  }
  wchar_t text[MAX_PATH * 2] = L"";
  int index = 0;
  link->GetPath(text, MAX_PATH * 2, nullptr, 0);
  std::printf("target: %s\n", Narrow(text).c_str());
  text[0] = 0;
  link->GetArguments(text, MAX_PATH * 2);
  std::printf("arguments: %s\n", Narrow(text).c_str());
  text[0] = 0;
  link->GetWorkingDirectory(text, MAX_PATH * 2);
  std::printf("folder: %s\n", Narrow(text).c_str());
  text[0] = 0;
  link->GetIconLocation(text, MAX_PATH * 2, &index);
  std::printf("icon: %s,%d\n", Narrow(text).c_str(), index);
  file->Release();
  link->Release();
  return 0;
}

int Registry(const char* key_name) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key_name, 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    std::printf("no key HKCU\\%s\n", key_name);
    return 1;
  }
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD name_length = sizeof(name);
    BYTE value[4096];
    DWORD value_length = sizeof(value) - 1;
    DWORD type = 0;
    if (RegEnumValueA(key, i, name, &name_length, nullptr, &type, value,
                      &value_length) != ERROR_SUCCESS) {
      break;
    }
    if (type == REG_DWORD) {
      DWORD number;
      std::memcpy(&number, value, sizeof(number));
      std::printf("%s=%lu\n", name, number);
    } else {
      value[value_length] = 0;
      std::printf("%s=%s\n", name, reinterpret_cast<char*>(value));
    }
  }
  RegCloseKey(key);
  return 0;
}

int Run(const char* command_line) {
  std::string text = command_line;
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    std::printf("cannot start \"%s\": error %lu\n", command_line,
                GetLastError());
    return 1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "properties") == 0) {
    return Properties(argv[2]);
  }
  if (argc == 3 && std::strcmp(argv[1], "shortcut") == 0) {
    return Shortcut(argv[2]);
  }
  if (argc == 3 && std::strcmp(argv[1], "registry") == 0) {
    return Registry(argv[2]);
  }
  if (argc == 3 && std::strcmp(argv[1], "run") == 0) return Run(argv[2]);
  std::fprintf(stderr,
               "usage: windows_inspect properties PROGRAM.exe | shortcut "
               "LINK.lnk | registry KEY | run COMMAND_LINE\n");
  return 64;
}
