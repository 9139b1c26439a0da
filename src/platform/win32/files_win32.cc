#include "platform/files.h"

#include <windows.h>

#include <cstdio>

#include "platform/stdio_file.h"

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

  // Windows needs no mode bits to run a program.
  void MarkIfExecutable(const char*, const unsigned char*, int) override {}
};

}  // namespace

std::unique_ptr<Files> NewNativeFiles() {
  return std::make_unique<Win32Files>();
}

}  // namespace tarvolen
