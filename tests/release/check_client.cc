// The release check's game client for Windows: records how the launcher
// started it, as the check's Linux client does, in release-check.started
// of its working folder: the program, then one argument a line.

#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  std::FILE* out = std::fopen("release-check.started.tmp", "wb");
  if (out == nullptr) return 1;
  for (int i = 0; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
  std::fclose(out);
  return MoveFileExA("release-check.started.tmp", "release-check.started",
                     MOVEFILE_REPLACE_EXISTING)
             ? 0
             : 1;
}
