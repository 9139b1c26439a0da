#ifndef TARVOLEN_PLATFORM_FOLDER_LOCK_H_
#define TARVOLEN_PLATFORM_FOLDER_LOCK_H_

#include <memory>

namespace tarvolen {

class FolderHold {
 public:
  virtual ~FolderHold() = default;

  // Holds the working directory (the game folder) for this process until it
  // ends: a second launcher started in the same folder waits here until the
  // first has ended, so the two never write the same log, temporary files,
  // archives and game files at once. The game client does not inherit the
  // hold. Returns false, at once, when the folder cannot be held (the run
  // then goes on unguarded). Call once, from the main thread, before the
  // main log is opened.
  virtual bool HoldWorkingFolder() = 0;
};

std::unique_ptr<FolderHold> NewNativeFolderHold();

}  // namespace tarvolen

#endif  // TARVOLEN_PLATFORM_FOLDER_LOCK_H_
