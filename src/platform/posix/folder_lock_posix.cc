#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace tarvolen {

namespace {

class PosixFolderHold final : public FolderHold {
 public:
  bool HoldWorkingFolder() override;
};

bool PosixFolderHold::HoldWorkingFolder() {
  // Kept open for the life of the process: closing it would let go.
  int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  int result;
  do {
    result = ::flock(folder, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    ::close(folder);
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<FolderHold> NewNativeFolderHold() {
  return std::make_unique<PosixFolderHold>();
}

}  // namespace tarvolen
