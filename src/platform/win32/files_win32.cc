#include "platform/files.h"

#include <io.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "platform/stdio_file.h"
#include "platform/win32/game_folder_win32.h"
#include "platform/win32/own_file_win32.h"
#include "util/path_guard.h"

namespace tarvolen {

namespace {

int Seek64(FILE* stream, int64_t offset, int whence) {
  return ::_fseeki64(stream, offset, whence);
}

int64_t Tell64(FILE* stream) { return ::_ftelli64(stream); }

// True when the last component of `path` is a name Windows takes for a
// device whatever folder it stands in: CON, PRN, AUX, NUL, COM1-COM9,
// LPT1-LPT9, CONIN$ or CONOUT$, in any letter case, with or without an
// extension and blanks before it (IsDeviceName).
bool NamesDevice(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  }
  return IsDeviceName(name);
}

// Opens `path` for reading (a mode beginning with "r") only when it is a
// file on a disk. A device name is refused without opening it; a pipe or a
// device reached through a link is closed again at once (by its File, the
// one closer of a stream).
std::unique_ptr<File> OpenDiskFile(const char* path, const char* mode) {
  if (NamesDevice(path)) return nullptr;
  FILE* stream = std::fopen(path, mode);
  if (stream == nullptr) return nullptr;
  HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  std::unique_ptr<File> file = NewStdioFile(stream, Seek64, Tell64);
  if (GetFileType(handle) != FILE_TYPE_DISK) return nullptr;
  return file;
}

// The new file of an atomic replacement: written as any file, renamed over
// its target in Close(), deleted when it does not get there.
class ReplacingFile final : public FileWrapper {
 public:
  ReplacingFile(std::unique_ptr<File> file, std::string temporary,
                std::string native)
      : FileWrapper(std::move(file)),
        temporary_(std::move(temporary)),
        native_(std::move(native)) {}
  ~ReplacingFile() override {
    if (closed_) return;
    target().Close();
    DeleteFileA(temporary_.c_str());
  }

  bool Close() override {
    closed_ = true;
    if (!target().Close()) {
      DeleteFileA(temporary_.c_str());
      return false;
    }
    return CompleteReplacement(temporary_, native_);
  }

 private:
  const std::string temporary_;
  const std::string native_;
  bool closed_ = false;
};

std::unique_ptr<File> CreateReplacement(const char* path,
                                        const CreateOptions& options) {
  std::string temporary;
  std::string native;
  if (!BeginReplacementInGameFolder(path, options, &temporary, &native)) {
    return nullptr;
  }
  std::unique_ptr<File> file =
      NewStdioFile(std::fopen(temporary.c_str(), "wb"), Seek64, Tell64);
  if (file == nullptr) {
    DeleteFileA(temporary.c_str());
    return nullptr;
  }
  return std::make_unique<ReplacingFile>(std::move(file), std::move(temporary),
                                         std::move(native));
}

// Windows takes "\" and "/" alike, so paths go through unchanged.
class Win32Files final : public Files {
 public:
  std::unique_ptr<File> Open(const char* path, const char* mode) override {
    if (mode[0] == 'r') return OpenDiskFile(path, mode);
    return NewStdioFile(std::fopen(path, mode), Seek64, Tell64);
  }

  bool Delete(const char* path) override { return DeleteFileA(path) != 0; }

  bool Move(const char* from, const char* to) override {
    return MoveFileA(from, to) != 0;
  }

  bool Exists(const char* path) override {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
  }

  bool Stat(const char* path, FileStamp* stamp) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (NamesDevice(path) ||
        !GetFileAttributesExA(path, GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return false;
    }
    stamp->size =
        (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // 100-nanosecond ticks since 1601-01-01 UTC.
    constexpr int64_t kTicksPerSecond = 10000000;
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
    const int64_t ticks =
        (static_cast<int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime;
    stamp->modified_seconds = ticks / kTicksPerSecond - kSecondsFrom1601To1970;
    stamp->modified_nanoseconds =
        static_cast<int32_t>(ticks % kTicksPerSecond * 100);
    return true;
  }

  std::unique_ptr<File> CreateInGameFolder(
      const char* path, const CreateOptions& options) override {
    if (options.replace_on_close) return CreateReplacement(path, options);
    std::string native;
    if (!PrepareFileInGameFolder(path, options, &native)) return nullptr;
    return NewStdioFile(std::fopen(native.c_str(), "wb"), Seek64, Tell64);
  }

  bool DeleteInGameFolder(const char* path) override {
    return DeleteFileInGameFolder(path);
  }

  std::unique_ptr<File> OpenOwn(const char* name, const char* mode) override {
    return NewStdioFile(OpenOwnFile(name, mode), Seek64, Tell64);
  }

  bool DeleteOwn(const char* name) override { return DeleteOwnFile(name); }

  bool MakeOwnTemporary(std::string* name) override {
    return MakeOwnTemporaryFile(name);
  }

  int RemoveReplacementLeftovers() override {
    return RemoveReplacementLeftoversBelow(".");
  }
};

}  // namespace

// Windows needs no mode bits to run a program.
bool MakeStreamExecutable(FILE*) { return true; }

std::unique_ptr<Files> NewNativeFiles() {
  return std::make_unique<Win32Files>();
}

}  // namespace tarvolen
