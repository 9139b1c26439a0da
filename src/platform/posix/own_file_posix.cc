#include "platform/posix/own_file_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "util/own_files.h"

namespace tarvolen {

namespace {

// Folders below the game folder that the leftover walk goes into at most.
constexpr int kMaxDepth = 64;

bool IsPlainFile(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_nlink == 1;
}

// Opens the regular file at `name` with `access`, never through a link and
// never blocking; -1 when it is anything else, or when `one_name` and the
// file has other names too.
int OpenRegular(const char* name, int access, bool one_name) {
  struct stat before;
  if (::lstat(name, &before) != 0) return -1;
  if (!S_ISREG(before.st_mode) || (one_name && before.st_nlink != 1)) {
    errno = EINVAL;
    return -1;
  }
  int fd =
      ::open(name, access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat status;
  int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      (one_name && status.st_nlink != 1) || status.st_ino != before.st_ino ||
      status.st_dev != before.st_dev || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// Removes what stands at `name`: a file of any kind or a link by unlink, an
// empty folder by rmdir. True when nothing stands there afterwards.
bool Clear(const char* name) {
  struct stat status;
  if (::lstat(name, &status) != 0) return errno == ENOENT;
  if (S_ISDIR(status.st_mode)) return ::rmdir(name) == 0;
  return ::unlink(name) == 0;
}

// An empty regular file at `name` open with `access`, as OpenOwn's "w"
// modes make it.
int OpenForWriting(const char* name, int access) {
  // A plain file is the launcher's own from an earlier run (or one it may
  // not write, which stays as it is).
  struct stat status;
  if (::lstat(name, &status) == 0 && IsPlainFile(status)) {
    int fd = OpenRegular(name, access, /*one_name=*/true);
    if (fd < 0 || ::ftruncate(fd, 0) == 0) return fd;
    ::close(fd);
    return -1;
  }
  if (!Clear(name)) return -1;
  return ::open(name, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

bool IsLeftover(int folder, const char* name) {
  struct stat status;
  return IsReplacementTemporaryName(name) &&
         ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(status.st_mode);
}

// Removes the leftovers in the folder open as `folder` (which it closes)
// and in its real folders, `depth` levels deep at most.
int RemoveLeftoversIn(int folder, int depth) {
  DIR* listing = ::fdopendir(folder);
  if (listing == nullptr) {
    ::close(folder);
    return 0;
  }
  int removed = 0;
  while (const struct dirent* entry = ::readdir(listing)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (IsLeftover(folder, name)) {
      if (::unlinkat(folder, name, 0) == 0) ++removed;
      continue;
    }
    if (depth == 0) continue;
    int below =
        ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (below >= 0) removed += RemoveLeftoversIn(below, depth - 1);
  }
  ::closedir(listing);
  return removed;
}

}  // namespace

FILE* OpenOwnFile(const std::string& name, const char* mode) {
  const bool update = std::strchr(mode, '+') != nullptr;
  int fd = -1;
  if (mode[0] == 'r') {
    fd = OpenRegular(name.c_str(), update ? O_RDWR : O_RDONLY,
                     /*one_name=*/update);
  } else if (mode[0] == 'w') {
    fd = OpenForWriting(name.c_str(), update ? O_RDWR : O_WRONLY);
  } else {
    errno = EINVAL;
  }
  if (fd < 0) return nullptr;
  FILE* stream = ::fdopen(fd, mode);
  if (stream == nullptr) ::close(fd);
  return stream;
}

bool DeleteOwnFile(const std::string& name) {
  struct stat status;
  return ::lstat(name.c_str(), &status) == 0 && Clear(name.c_str());
}

bool MakeOwnTemporaryFile(std::string* name) {
  unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u +
                  static_cast<unsigned>(::time(nullptr));
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char made[32];
    std::snprintf(made, sizeof(made), "tvl%08x.tmp", seed + attempt * 40503u);
    int fd = ::open(made, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    ::close(fd);
    *name = made;
    return true;
  }
  return false;
}

int RemoveReplacementLeftoversBelow(const char* folder) {
  int open = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return open < 0 ? 0 : RemoveLeftoversIn(open, kMaxDepth);
}

}  // namespace tarvolen
