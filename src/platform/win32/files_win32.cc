#include "platform/files.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/stdio_file.h"
#include "platform/win32/game_folder_win32.h"

namespace tarvolen {

namespace {

int Seek64(FILE* stream, int64_t offset, int whence) {
  return ::_fseeki64(stream, offset, whence);
}

int64_t Tell64(FILE* stream) { return ::_ftelli64(stream); }

// Windows takes "\" and "/" alike, so paths go through unchanged.
class Win32Files final : public Files {
 public:
  std::unique_ptr<File> Open(const char* path, const char* mode) override {
    return NewStdioFile(std::fopen(path, mode), Seek64, Tell64);
  }

  bool Delete(const char* path) override { return DeleteFileA(path) != 0; }

  bool Move(const char* from, const char* to) override {
    return MoveFileA(from, to) != 0;
  }

  bool Exists(const char* path) override {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
  }

  std::unique_ptr<File> CreateInGameFolder(
      const char* path, const CreateOptions& options) override {
    std::string native;
    if (!PrepareFileInGameFolder(path, options, &native)) return nullptr;
    return NewStdioFile(std::fopen(native.c_str(), "wb"), Seek64, Tell64);
  }

  bool DeleteInGameFolder(const char* path) override {
    return DeleteFileInGameFolder(path);
  }
};

}  // namespace

// Windows needs no mode bits to run a program.
bool MakeStreamExecutable(FILE*) { return true; }

std::unique_ptr<Files> NewNativeFiles() {
  return std::make_unique<Win32Files>();
}

}  // namespace tarvolen
