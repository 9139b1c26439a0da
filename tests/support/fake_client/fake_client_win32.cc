// A stand-in game client for tests: records how it was started in the
// working folder and exits at once. Launch N (from 1) writes
// launch-N.cmdline, the exact text of GetCommandLineA. While a file
// "client.hold" stands in the working folder (two minutes at most) it then
// keeps running, as a game does, and writes launch-N.done when it ends.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const char* command_line = GetCommandLineA();
  for (int n = 1; n < 1000; ++n) {
    std::string path = "launch-" + std::to_string(n) + ".cmdline";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return 3;
    }
    DWORD written = 0;
    DWORD size = static_cast<DWORD>(std::strlen(command_line));
    BOOL ok = WriteFile(file, command_line, size, &written, nullptr);
    CloseHandle(file);
    if (!ok || written != size) return 3;
    if (GetFileAttributesA("client.hold") == INVALID_FILE_ATTRIBUTES) return 0;
    for (int tenths = 0; tenths < 1200 && GetFileAttributesA("client.hold") !=
                                              INVALID_FILE_ATTRIBUTES;
         ++tenths) {
      Sleep(100);
    }
    std::string done = "launch-" + std::to_string(n) + ".done";
    HANDLE marker = CreateFileA(done.c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker == INVALID_HANDLE_VALUE) return 3;
    CloseHandle(marker);
    return 0;
  }
  return 3;
}
