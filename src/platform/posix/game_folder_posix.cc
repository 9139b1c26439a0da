#include "platform/posix/game_folder_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/game_folder_path.h"

namespace tarvolen {

namespace {

int OpenFolderIn(int parent, const char* name) {
  return ::openat(parent, name,
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Opens the folder that holds the last name of `parts`, walking down from
// the working directory; a missing folder is made first when `make`. -1
// when one on the way is a link, is no folder, or is missing.
int OpenFolders(const GameFolderPath& parts, bool make) {
  int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const std::string& name : parts.folders) {
    if (folder < 0) return -1;
    int next = OpenFolderIn(folder, name.c_str());
    if (next < 0 && errno == ENOENT && make &&
        ::mkdirat(folder, name.c_str(), 0777) == 0) {
      next = OpenFolderIn(folder, name.c_str());
    }
    ::close(folder);
    folder = next;
  }
  return folder;
}

// Opens a plain file of one name for writing and empties it, as fopen's
// "w" does, keeping the file (its mode, its owner). -1 when it is not that
// file any more.
int RewriteInPlace(int folder, const char* name) {
  int file = ::openat(
      folder, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0) return -1;
  struct stat status;
  int flags = ::fcntl(file, F_GETFL);
  if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_nlink != 1 || flags < 0 ||
      ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      ::ftruncate(file, 0) != 0) {
    ::close(file);
    return -1;
  }
  return file;
}

// True when a folder, or a link to one, stands at `name`.
bool IsFolderAt(int folder, const char* name) {
  struct stat status;
  return ::fstatat(folder, name, &status, 0) == 0 && S_ISDIR(status.st_mode);
}

int OpenName(int folder, const char* name) {
  struct stat status;
  if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(status.st_mode)) return -1;
    if (S_ISREG(status.st_mode) && status.st_nlink == 1) {
      return RewriteInPlace(folder, name);
    }
    // A link to a folder stays refused, as the folder itself is.
    struct stat target;
    if (S_ISLNK(status.st_mode) && ::fstatat(folder, name, &target, 0) == 0 &&
        S_ISDIR(target.st_mode)) {
      return -1;
    }
    if (::unlinkat(folder, name, 0) != 0) return -1;
  } else if (errno != ENOENT) {
    return -1;
  }
  return ::openat(folder, name,
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

}  // namespace

int OpenForWritingInGameFolder(const char* path, const CreateOptions& options) {
  GameFolderPath parts;
  if (!SplitGameFolderPath(path, &parts)) return -1;
  int folder = OpenFolders(parts, options.make_folders);
  if (folder < 0) return -1;
  int file = OpenName(folder, parts.name.c_str());
  ::close(folder);
  return file;
}

bool BeginReplacementInGameFolder(const char* path,
                                  const CreateOptions& options,
                                  Replacement* replacement) {
  GameFolderPath parts;
  if (!SplitGameFolderPath(path, &parts)) return false;
  int folder = OpenFolders(parts, options.make_folders);
  if (folder < 0) return false;
  const char* name = parts.name.c_str();
  struct stat status;
  bool plain = ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISREG(status.st_mode);
  if (IsFolderAt(folder, name)) {
    ::close(folder);
    return false;
  }
  // Digits from the process, the clock and the name, then the next ones
  // until a name is free.
  unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u +
                  static_cast<unsigned>(::time(nullptr));
  for (char c : parts.name) seed = seed * 31 + static_cast<unsigned char>(c);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char temporary[32];
    std::snprintf(temporary, sizeof(temporary), "tvl%08x.tmp",
                  seed + attempt * 40503u);
    int file =
        ::openat(folder, temporary,
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    if (plain) ::fchmod(file, status.st_mode & 0777);
    replacement->folder = folder;
    replacement->file = file;
    replacement->temporary = temporary;
    replacement->name = parts.name;
    return true;
  }
  ::close(folder);
  return false;
}

bool UnlinkInGameFolder(const char* path) {
  GameFolderPath parts;
  if (!SplitGameFolderPath(path, &parts)) return false;
  int folder = OpenFolders(parts, /*make=*/false);
  if (folder < 0) return false;
  bool unlinked = ::unlinkat(folder, parts.name.c_str(), 0) == 0;
  ::close(folder);
  return unlinked;
}

}  // namespace tarvolen
