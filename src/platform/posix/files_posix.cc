/*
 * Implements the Files interface with POSIX calls, handing out each opened file as a File around a
 * stdio stream that seeks with 64-bit offsets. Ordinary calls turn "\" into "/" and go straight to
 * the system, while calls on the game folder and on the launcher's own files go through helpers
 * that yield descriptors, streams or results. A replacement is written under a temporary name, and
 * only a successful Close() renames it over the target. Failures come back as null or false.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/posix/game_folder_posix.h"
#include "platform/posix/own_file_posix.h"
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

// With a 32-bit off_t the cast in Seek64 would cut offsets from 2 GiB up.
static_assert(sizeof(off_t) == 8, "64-bit file offsets are needed");

int Seek64(FILE* stream, int64_t offset, int whence) {
  return ::fseeko(stream, static_cast<off_t>(offset), whence);
}

int64_t Tell64(FILE* stream) { return ::ftello(stream); }

bool IsRegularFile(const struct stat& status) {
  return S_ISREG(status.st_mode);
}

// Opens `path` for reading (a mode beginning with "r") only when it is a
// regular file, or a link to one. Anything else (a FIFO, a device, a
// folder) is refused as a missing file is, without blocking and, but for a
// race with a change of the name, without opening it. Close-on-exec.
FILE* OpenRegularFile(const std::string& path, const char* mode) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return nullptr;
  if (!IsRegularFile(status)) {
    errno = EINVAL;
    return nullptr;
  }
  // Must agree with the mode given to fdopen() below: "r+b" gives O_RDWR, "rb" gives O_RDONLY.
  int access = std::strchr(mode, '+') != nullptr ? O_RDWR : O_RDONLY;
  // O_NONBLOCK matters when a FIFO takes the name after the stat() above: a plain read-only open
  // would wait for a writer.
  int fd = ::open(path.c_str(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  int flags = ::fcntl(fd, F_GETFL);
  // Checks the descriptor itself, since the name may have changed since stat(), then clears
  // O_NONBLOCK so that later reads behave as on any stream.
  if (::fstat(fd, &status) != 0 || !IsRegularFile(status) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    // Set after close(), which may change errno itself.
    errno = EINVAL;
    return nullptr;
  }
  FILE* stream = ::fdopen(fd, mode);
  if (stream == nullptr) ::close(fd);
  return stream;
}

// Opens as fopen() does, close-on-exec.
FILE* OpenForWriting(const std::string& path, const char* mode) {
  std::string with_close_on_exec = mode;
  // "wb" becomes "wbe"; the "e" makes fopen() add O_CLOEXEC.
  with_close_on_exec += 'e';
  return std::fopen(path.c_str(), with_close_on_exec.c_str());
}

// The new file of an atomic replacement: written as any file, renamed over
// its target in Close(), removed when it does not get there.
class ReplacingFile final : public FileWrapper {
 public:
  // Takes over the `folder` descriptor, which the destructor closes. Both names are relative to
  // it, so the rename stays in that folder even if its path changes meanwhile.
  ReplacingFile(std::unique_ptr<File> file, int folder, std::string temporary,
                std::string name)
      : FileWrapper(std::move(file)),
        folder_(folder),
        temporary_(std::move(temporary)),
        name_(std::move(name)) {}
  // Without a Close() the temporary is dropped and the target keeps its old contents.
  ~ReplacingFile() override {
    if (!closed_) ::unlinkat(folder_, temporary_.c_str(), 0);
    ::close(folder_);
  }

  bool Close() override {
    // Set even when closing fails, because Close() removes the temporary itself and the destructor
    // must not unlink that name again.
    closed_ = true;
    // Closing comes first: it flushes buffered data, so a write error such as a full disk shows
    // before the old target is replaced.
    if (target().Close() &&
        ::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) == 0) {
      return true;
    }
    ::unlinkat(folder_, temporary_.c_str(), 0);
    return false;
  }

 private:
  const int folder_;
  const std::string temporary_;
  const std::string name_;
  bool closed_ = false;
};

std::unique_ptr<File> CreateReplacement(const char* path,
                                        const CreateOptions& options) {
  Replacement replacement;
  if (!BeginReplacementInGameFolder(path, options, &replacement)) {
    return nullptr;
  }
  FILE* stream = ::fdopen(replacement.file, "wb");
  // No ReplacingFile exists yet to clean up, so both descriptors and the temporary are released by
  // hand.
  if (stream == nullptr) {
    ::close(replacement.file);
    ::unlinkat(replacement.folder, replacement.temporary.c_str(), 0);
    ::close(replacement.folder);
    return nullptr;
  }
  return std::make_unique<ReplacingFile>(
      NewStdioFile(stream, Seek64, Tell64), replacement.folder,
      std::move(replacement.temporary), std::move(replacement.name));
}

class PosixFiles final : public Files {
 public:
  std::unique_ptr<File> Open(const char* path, const char* mode) override {
    std::string native = NativePath(path);
    FILE* stream = mode[0] == 'r' ? OpenRegularFile(native, mode)
                                  : OpenForWriting(native, mode);
    return NewStdioFile(stream, Seek64, Tell64);
  }

  bool Delete(const char* path) override {
    return ::unlink(NativePath(path).c_str()) == 0;
  }

  bool Move(const char* from, const char* to) override {
    std::string target = NativePath(to);
    struct stat status;
    // rename() would silently replace an existing target. lstat() also counts a dangling link as
    // taken.
    if (::lstat(target.c_str(), &status) == 0) return false;
    return std::rename(NativePath(from).c_str(), target.c_str()) == 0;
  }

  bool Exists(const char* path) override {
    struct stat status;
    return ::stat(NativePath(path).c_str(), &status) == 0;
  }

  bool Stat(const char* path, FileStamp* stamp) override {
    struct stat status;
    if (::stat(NativePath(path).c_str(), &status) != 0 ||
        !IsRegularFile(status)) {
      return false;
    }
    // Written only on success; a failed call leaves the caller's stamp as it was.
    stamp->size = status.st_size;
    stamp->modified_seconds = status.st_mtim.tv_sec;
    stamp->modified_nanoseconds = static_cast<int32_t>(status.st_mtim.tv_nsec);
    return true;
  }

  std::unique_ptr<File> CreateInGameFolder(
      const char* path, const CreateOptions& options) override {
    if (options.replace_on_close) return CreateReplacement(path, options);
    int file = OpenForWritingInGameFolder(path, options);
    if (file < 0) return nullptr;
    FILE* stream = ::fdopen(file, "wb");
    // fdopen() takes the descriptor over only when it succeeds.
    if (stream == nullptr) ::close(file);
    return NewStdioFile(stream, Seek64, Tell64);
  }

  bool DeleteInGameFolder(const char* path) override {
    return UnlinkInGameFolder(path);
  }

  std::unique_ptr<File> OpenOwn(const char* name, const char* mode) override {
    return NewStdioFile(OpenOwnFile(NativePath(name), mode), Seek64, Tell64);
  }

  bool DeleteOwn(const char* name) override {
    return DeleteOwnFile(NativePath(name));
  }

  bool MakeOwnTemporary(std::string* name) override {
    return MakeOwnTemporaryFile(name);
  }

  int RemoveReplacementLeftovers() override {
    return RemoveReplacementLeftoversBelow(".");
  }
};

}  // namespace

bool MakeStreamExecutable(FILE* stream) {
  // Works on the open file, not its name, and the umask does not reduce the mode.
  return ::fchmod(::fileno(stream), 0755) == 0;
}

std::unique_ptr<Files> NewNativeFiles() {
  return std::make_unique<PosixFiles>();
}

}  // namespace tarvolen
