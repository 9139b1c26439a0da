#include "tests/support/symbolic_link.h"

#include <windows.h>

#include <string>

namespace tarvolen::testing {

namespace {

using UnixFileName = char*(CDECL*)(const WCHAR* dos_name);

// The Unix path Wine gives an existing file or folder.
bool UnixPath(UnixFileName unix_file_name, const std::string& path,
              std::string* unix_path) {
  char full[MAX_PATH];
  WCHAR wide[MAX_PATH];
  if (GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr) == 0 ||
      MultiByteToWideChar(CP_ACP, 0, full, -1, wide, MAX_PATH) == 0) {
    return false;
  }
  char* name = unix_file_name(wide);
  if (name == nullptr) return false;
  *unix_path = name;
  HeapFree(GetProcessHeap(), 0, name);
  return true;
}

}  // namespace

bool MakeSymbolicLink(const std::string& target, const std::string& link) {
  HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  auto unix_file_name = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
      GetProcAddress(kernel32, "wine_get_unix_file_name")));
  if (unix_file_name == nullptr) return false;  // not under Wine
  std::string folder = ".";
  std::string leaf = link;
  size_t cut = link.find_last_of("\\/");
  if (cut != std::string::npos) {
    folder = link.substr(0, cut);
    leaf = link.substr(cut + 1);
  }
  std::string unix_target;
  std::string unix_folder;
  if (!UnixPath(unix_file_name, target, &unix_target) ||
      !UnixPath(unix_file_name, folder, &unix_folder)) {
    return false;
  }
  // Wine starts a Unix program as a Unix process of its own, without a
  // handle to wait on: the link is awaited instead.
  std::string command_line =
      "ln -s \"" + unix_target + "\" \"" + unix_folder + "/" + leaf + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA("Z:\\bin\\ln", command_line.data(), nullptr, nullptr,
                      FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  for (int tenths = 0; tenths < 600; ++tenths) {
    if (GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return true;
    }
    Sleep(100);
  }
  return false;
}

}  // namespace tarvolen::testing
