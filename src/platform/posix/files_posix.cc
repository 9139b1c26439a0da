#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/stdio_file.h"

namespace tarvolen {

namespace {

// The launcher's paths may separate directories with "\" as on Windows.
std::string NativePath(const char* path) {
  std::string native(path);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

static_assert(sizeof(off_t) == 8, "64-bit file offsets are needed");

int Seek64(FILE* stream, int64_t offset, int whence) {
  return ::fseeko(stream, static_cast<off_t>(offset), whence);
}

int64_t Tell64(FILE* stream) { return ::ftello(stream); }

class PosixFiles final : public Files {
 public:
  std::unique_ptr<File> Open(const char* path, const char* mode) override {
    return NewStdioFile(std::fopen(NativePath(path).c_str(), mode), Seek64,
                        Tell64);
  }

  bool Delete(const char* path) override {
    return ::unlink(NativePath(path).c_str()) == 0;
  }

  bool Move(const char* from, const char* to) override {
    std::string target = NativePath(to);
    struct stat status;
    if (::lstat(target.c_str(), &status) == 0) return false;
    return std::rename(NativePath(from).c_str(), target.c_str()) == 0;
  }

  bool Exists(const char* path) override {
    struct stat status;
    return ::stat(NativePath(path).c_str(), &status) == 0;
  }

  void MarkIfExecutable(const char* path, const unsigned char* head,
                        int head_size) override {
    bool elf = head_size >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0;
    bool script = head_size >= 2 && head[0] == '#' && head[1] == '!';
    if (elf || script) ::chmod(NativePath(path).c_str(), 0755);
  }
};

}  // namespace

std::unique_ptr<Files> NewNativeFiles() {
  return std::make_unique<PosixFiles>();
}

}  // namespace tarvolen
