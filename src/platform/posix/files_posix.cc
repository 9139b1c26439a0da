#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/posix/game_folder_posix.h"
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

  std::unique_ptr<File> CreateInGameFolder(
      const char* path, const CreateOptions& options) override {
    int file = OpenForWritingInGameFolder(path, options);
    if (file < 0) return nullptr;
    FILE* stream = ::fdopen(file, "wb");
    if (stream == nullptr) ::close(file);
    return NewStdioFile(stream, Seek64, Tell64);
  }

  bool DeleteInGameFolder(const char* path) override {
    return UnlinkInGameFolder(path);
  }
};

}  // namespace

bool MakeStreamExecutable(FILE* stream) {
  return ::fchmod(::fileno(stream), 0755) == 0;
}

std::unique_ptr<Files> NewNativeFiles() {
  return std::make_unique<PosixFiles>();
}

}  // namespace tarvolen
