#ifndef TARVOLEN_PLATFORM_FOLDER_LOCK_H_
#define TARVOLEN_PLATFORM_FOLDER_LOCK_H_

#include <memory>
#include <string>

namespace tarvolen {

// The key of the working directory (the game folder) that the folder hold
// is taken on: the folder's identity (device and inode on POSIX, volume
// serial number and file index on Windows), so every spelling of one folder
// (a link, a second drive letter, another letter case) gives the same text
// and two folders that exist at once give two. Lower-case hex digits and
// "-" only, at most 40 characters; empty when the folder cannot be told.
// Touches no file. Any thread.
std::string WorkingFolderKey();

class FolderHold {
 public:
  virtual ~FolderHold() = default;

  enum class Attempt {
    kHeld,           // this process holds the folder now
    kHeldByAnother,  // another process holds it; nothing is held yet
    kFailed,         // it cannot be held (the run then goes on unguarded)
  };

  // Takes the hold of HoldWorkingFolder when no other process has it,
  // without waiting. After kHeldByAnother it may be called again, or
  // HoldWorkingFolder to wait. Main thread, before the main log is opened.
  virtual Attempt TryHoldWorkingFolder() = 0;

  // Holds the working directory (the game folder) for this process until it
  // ends: a second launcher started in the same folder waits here until the
  // first has ended, so the two never write the same log, temporary files,
  // archives and game files at once. The hold belongs to the folder itself
  // (WorkingFolderKey), not to the path it was reached by, and puts no file
  // in it. The game client does not inherit the hold. Returns false, at
  // once, when the folder cannot be held (the run then goes on unguarded).
  // Call once, from the main thread, before the main log is opened.
  virtual bool HoldWorkingFolder() = 0;
};

std::unique_ptr<FolderHold> NewNativeFolderHold();

}  // namespace tarvolen

#endif  // TARVOLEN_PLATFORM_FOLDER_LOCK_H_
