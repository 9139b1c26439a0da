#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tarvolen {

std::string WorkingFolderKey() {
  struct stat folder;
  if (::stat(".", &folder) != 0) return "";
  char key[48];
  std::snprintf(key, sizeof(key), "%llx-%llx",
                static_cast<unsigned long long>(folder.st_dev),
                static_cast<unsigned long long>(folder.st_ino));
  return key;
}

namespace {

// flock() belongs to the folder's inode, whatever path opened it, so the
// hold is keyed on the same identity as WorkingFolderKey.
class PosixFolderHold final : public FolderHold {
 public:
  Attempt TryHoldWorkingFolder() override;
  bool HoldWorkingFolder() override;

 private:
  // Opens the folder once; the descriptor is kept open for the life of the
  // process (closing it would let go).
  bool OpenFolder();

  int folder_ = -1;
};

bool PosixFolderHold::OpenFolder() {
  if (folder_ < 0) folder_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return folder_ >= 0;
}

FolderHold::Attempt PosixFolderHold::TryHoldWorkingFolder() {
  if (!OpenFolder()) return Attempt::kFailed;
  int result;
  do {
    result = ::flock(folder_, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return Attempt::kHeld;
  return errno == EWOULDBLOCK ? Attempt::kHeldByAnother : Attempt::kFailed;
}

bool PosixFolderHold::HoldWorkingFolder() {
  if (!OpenFolder()) return false;
  int result;
  do {
    result = ::flock(folder_, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    ::close(folder_);
    folder_ = -1;
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<FolderHold> NewNativeFolderHold() {
  return std::make_unique<PosixFolderHold>();
}

}  // namespace tarvolen
