#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>


namespace tarvolen {

namespace {

// flock() belongs to the folder's inode, whatever path opened it, so the
// hold is keyed on the same identity as WorkingFolderKey.
class PosixFolderHold final : public FolderHold {
 public:
  bool HoldWorkingFolder() override { return Hold(LOCK_EX); }
  bool TryHoldWorkingFolder() override { return Hold(LOCK_EX | LOCK_NB); }
  std::string WorkingFolderKey() override;

 private:
  bool Hold(int operation);
};

bool PosixFolderHold::Hold(int operation) {
  // Kept open for the life of the process: closing it would let go.
  int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  int result;
  do {
    result = ::flock(folder, operation);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    ::close(folder);
    return false;
  }
  return true;
}

std::string PosixFolderHold::WorkingFolderKey() {
  struct stat status;
  if (::stat(".", &status) != 0) return std::string();
  char key[48];
  std::snprintf(key, sizeof(key), "%llx-%llx",
                static_cast<unsigned long long>(status.st_dev),
                static_cast<unsigned long long>(status.st_ino));
  return key;
}

}  // namespace

std::unique_ptr<FolderHold> NewNativeFolderHold() {
  return std::make_unique<PosixFolderHold>();
}

}  // namespace tarvolen
