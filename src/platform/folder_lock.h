#ifndef TARVOLEN_PLATFORM_FOLDER_LOCK_H_
#define TARVOLEN_PLATFORM_FOLDER_LOCK_H_

#include <memory>
#include <string>

namespace tarvolen {

class FolderHold {
 public:
  virtual ~FolderHold() = default;

  // Holds the working directory (the game folder) for this process until it
  // ends: a second launcher started in the same folder waits here until the
  // first has ended, so the two never write the same log, temporary files,
  // archives and game files at once. The hold belongs to the folder itself
  // (WorkingFolderKey), not to the path it was reached by, and puts no file
  // in it. The game client does not inherit the hold. Returns false, at
  // once, when the folder cannot be held (the run then goes on unguarded).
  // Call once, from the main thread, before the main log is opened.
  virtual bool HoldWorkingFolder() = 0;

  // As HoldWorkingFolder, but never waits: false at once when another
  // holder (another process, or on Windows another thread) has the folder.
  virtual bool TryHoldWorkingFolder() = 0;

  // The identity of the working directory as a short text of lower-case hex
  // digits and dashes: the volume and file number of the folder, so every
  // spelling of one folder (a link, a second drive letter, another letter
  // case) gives the same key and two folders that exist at once give two.
  // Empty when the folder cannot be opened. Any thread.
  virtual std::string WorkingFolderKey() = 0;
};

std::unique_ptr<FolderHold> NewNativeFolderHold();

}  // namespace tarvolen

#endif  // TARVOLEN_PLATFORM_FOLDER_LOCK_H_
