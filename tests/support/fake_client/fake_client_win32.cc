// A stand-in game client for tests: records how it was started in the
// working folder and exits at once. Launch N (from 1) writes
// launch-N.cmdline, the exact text of GetCommandLineA.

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
    return ok && written == size ? 0 : 3;
  }
  return 3;
}
