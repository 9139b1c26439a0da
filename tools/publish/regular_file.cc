#include "publish/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvolen::publish {

namespace {

// What the kind of file `mode` is, when it is no regular file.
std::string KindProblem(const std::string& path, mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return path + " is a folder, not a file";
  const char* kind = S_ISFIFO(mode)                   ? "a FIFO"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                     : S_ISSOCK(mode)                 ? "a socket"
                                                      : "no file";
  return path + " is " + kind + ", not a regular file";
}

std::string ReadFailure(const std::string& path, int number) {
  if (number == ENOENT) return path + " is missing";
  return "cannot read " + path + ": " + std::strerror(number);
}

}  // namespace

std::string NotRegularFile(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return ReadFailure(path, errno);
  return KindProblem(path, status.st_mode);
}

bool ReadRegularFile(const std::string& path, uint64_t limit, std::string* text,
                     std::string* error) {
  text->clear();
  // Not blocking: a FIFO opens at once, and is refused below.
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *error = ReadFailure(path, errno);
    return false;
  }
  struct stat status;
  bool ok = true;
  if (::fstat(fd, &status) != 0) {
    *error = ReadFailure(path, errno);
    ok = false;
  } else if (!S_ISREG(status.st_mode)) {
    *error = KindProblem(path, status.st_mode);
    ok = false;
  }
  const std::string too_large =
      path + " is larger than " + std::to_string(limit) + " bytes";
  if (ok && static_cast<uint64_t>(status.st_size) > limit) {
    *error = too_large;
    ok = false;
  }
  // The file may grow while it is read: never more than the limit.
  if (ok) text->reserve(static_cast<size_t>(status.st_size));
  while (ok) {
    char chunk[64 * 1024];
    const ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      *error = ReadFailure(path, errno);
      ok = false;
    } else if (count == 0) {
      break;
    } else if (text->size() + static_cast<uint64_t>(count) > limit) {
      *error = too_large;
      ok = false;
    } else {
      text->append(chunk, static_cast<size_t>(count));
    }
  }
  ::close(fd);
  if (!ok) text->clear();
  return ok;
}

}  // namespace tarvolen::publish
