#ifndef TARVOLEN_APP_OWN_FILE_GUARD_H_
#define TARVOLEN_APP_OWN_FILE_GUARD_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files.h"

namespace tarvolen {

struct Reporter;

// The launcher's files, through which the launcher's own working files are
// handled as its own: each call that names, at the top of the game folder,
// a file the launcher writes and reads back (NamesWorkingFile: the log, the
// command file, the manifests, the state files, the archives and their
// block indexes, and the temporary files of each) goes to the own-file
// calls of the target (Files::OpenOwn, DeleteOwn), which never follow a
// link, never open anything but a regular file and clear what else stands
// at such a name. Other names (the game's files, the player's settings)
// pass through unchanged.
//
// A temporary file ("TMP" + name) whose name cannot be cleared (a folder
// that is not empty, say) is left as it is, and the guard writes a file of
// its own beside it instead (Files::MakeOwnTemporary) for the rest of the
// run: every later call that names the temporary file (open, delete, move,
// exists) acts on that file, and the problem line "Warning: Cannot remove
// <name>, using <file> instead" is reported once, if a reporter is set.
// The file an earlier run left at the name is never resumed from then.
//
// A kept working file (not a temporary one) whose name cannot be cleared
// when a file is moved to it is moved to a file of the guard's own instead,
// with the same problem line, and every later call that names it acts on
// that file: the run goes on as if the name held it. RemoveKeptInstead
// removes these files at the end of the run; the next run meets the name
// as it stands then.
//
// Any thread; the calls on one name come from one thread at a time.
class OwnFileGuard final : public FilesWrapper {
 public:
  explicit OwnFileGuard(Files& target) : FilesWrapper(target) {}

  // Where problem lines go from now on; null: nowhere.
  void ReportTo(Reporter* reporter);

  std::unique_ptr<File> Open(const char* path, const char* mode) override;
  bool Delete(const char* path) override;
  bool Move(const char* from, const char* to) override;
  bool Exists(const char* path) override;
  bool Stat(const char* path, FileStamp* stamp) override;

  // Removes the files written in place of kept working files (see above);
  // calls on their names act on nothing from then on. For the end of a run.
  void RemoveKeptInstead();

 private:
  // The name a call on the working file `name` acts on: the file written
  // in its place, or `name` itself.
  std::string Redirected(const std::string& name);
  // Opens a file of the guard's own for the temporary file `name`, which
  // could not be cleared.
  std::unique_ptr<File> OpenInstead(const std::string& name, const char* mode);
  // Moves `source` to a file of the guard's own for the kept working file
  // `name`, whose name could not be cleared.
  bool MoveInstead(const std::string& source, const std::string& name);

  std::mutex mutex_;
  Reporter* reporter_ = nullptr;                // guarded by mutex_
  std::map<std::string, std::string> instead_;  // guarded by mutex_
  std::vector<std::string> kept_instead_;       // guarded by mutex_
};

}  // namespace tarvolen

#endif  // TARVOLEN_APP_OWN_FILE_GUARD_H_
