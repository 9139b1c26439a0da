/*
 * Stands between the launcher and the real files and sends calls on working files to the own-file
 * calls, under the name that currently holds their contents. Open, Delete, Move, Exists and Stat
 * look the name up through Redirected; OpenInstead and MoveInstead add an entry to `instead_` when
 * a name cannot be cleared, and later calls follow it. The mutex covers only the shared fields and
 * is not held during file operations or reports.
 */
#include "app/own_file_guard.h"

#include <utility>
#include <vector>

#include "report/reporter.h"
#include "util/own_file_names.h"
#include "util/own_files.h"
#include "util/text.h"

namespace tarvolen {

namespace {

// True when the working file `name` is a temporary one ("TMP" + a name).
bool IsTemporary(const std::string& name) {
  // "TMP" alone has no name after it and does not count.
  return name.size() > 3 &&
         PrefixEqualsIgnoreCase(name.c_str(), kTemporaryPrefix, 3);
}

}  // namespace

void OwnFileGuard::ReportTo(Reporter* reporter) {
  std::lock_guard<std::mutex> lock(mutex_);
  reporter_ = reporter;
}

std::string OwnFileGuard::Redirected(const std::string& name) {
  // Keys are in lower case, so spellings that differ only in ASCII case reach the same file.
  std::string key = name;
  AsciiLowerInPlace(&key);
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = instead_.find(key);
  return found == instead_.end() ? name : found->second;
}

std::unique_ptr<File> OwnFileGuard::OpenInstead(const std::string& name,
                                                const char* mode) {
  std::string made;
  if (!target().MakeOwnTemporary(&made)) return nullptr;
  std::unique_ptr<File> file = target().OpenOwn(made.c_str(), mode);
  if (file == nullptr) {
    // MakeOwnTemporary has already created the file; nothing refers to it yet, so it would be left
    // behind.
    target().DeleteOwn(made.c_str());
    return nullptr;
  }
  std::string key = name;
  AsciiLowerInPlace(&key);
  Reporter* reporter;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    instead_[key] = made;
    // Copied under the lock but used after it: a report can write to the log, itself a working
    // file, and a call on it would lock `mutex_` again.
    reporter = reporter_;
  }
  if (reporter != nullptr) {
    ReportProblem(*reporter, "Warning: Cannot remove %s, using %s instead",
                  name.c_str(), made.c_str());
  }
  return file;
}

std::unique_ptr<File> OwnFileGuard::Open(const char* path, const char* mode) {
  std::string name;
  if (!NamesWorkingFile(path, &name)) return target().Open(path, mode);
  const std::string used = Redirected(name);
  std::unique_ptr<File> file = target().OpenOwn(used.c_str(), mode);
  // Only writing makes a replacement, as a failed read may just mean that the file is absent. A
  // name that is already redirected gets no second one.
  if (file == nullptr && mode[0] == 'w' && used == name && IsTemporary(name)) {
    file = OpenInstead(name, mode);
  }
  return file;
}

bool OwnFileGuard::Delete(const char* path) {
  std::string name;
  if (!NamesWorkingFile(path, &name)) return target().Delete(path);
  return target().DeleteOwn(Redirected(name).c_str());
}

bool OwnFileGuard::MoveInstead(const std::string& source,
                               const std::string& name) {
  std::string made;
  if (!target().MakeOwnTemporary(&made)) return false;
  // The new file only holds the name until the move takes it.
  target().DeleteOwn(made.c_str());
  if (!target().Move(source.c_str(), made.c_str())) return false;
  std::string key = name;
  AsciiLowerInPlace(&key);
  Reporter* reporter;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    instead_[key] = made;
    kept_instead_.push_back(made);
    reporter = reporter_;
  }
  if (reporter != nullptr) {
    ReportProblem(*reporter, "Warning: Cannot remove %s, using %s instead",
                  name.c_str(), made.c_str());
  }
  return true;
}

bool OwnFileGuard::Move(const char* from, const char* to) {
  std::string from_name;
  std::string to_name;
  const std::string source =
      NamesWorkingFile(from, &from_name) ? Redirected(from_name) : from;
  const bool to_working = NamesWorkingFile(to, &to_name);
  const std::string target_name = to_working ? Redirected(to_name) : to;
  if (target().Move(source.c_str(), target_name.c_str())) return true;
  // A kept name still taken by what cannot be cleared (a folder that is not
  // empty): the file takes a name of the guard's own for the rest of the
  // run.
  if (!to_working || target_name != to_name || IsTemporary(to_name)) {
    return false;
  }
  // Reached only for a kept name without a replacement. If clearing it works, the move is tried
  // once more; if not, Exists tells an occupied name from other failures, which need no
  // replacement.
  if (target().DeleteOwn(to_name.c_str())) {
    return target().Move(source.c_str(), to_name.c_str());
  }
  return target().Exists(to_name.c_str()) && MoveInstead(source, to_name);
}

void OwnFileGuard::RemoveKeptInstead() {
  std::vector<std::string> made;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The entries in `instead_` stay, so later calls on these names find the removed file and not
    // what blocks the name.
    made.swap(kept_instead_);
  }
  for (const std::string& name : made) target().DeleteOwn(name.c_str());
}

bool OwnFileGuard::Exists(const char* path) {
  std::string name;
  if (!NamesWorkingFile(path, &name)) return target().Exists(path);
  return target().Exists(Redirected(name).c_str());
}

bool OwnFileGuard::Stat(const char* path, FileStamp* stamp) {
  std::string name;
  if (!NamesWorkingFile(path, &name)) return target().Stat(path, stamp);
  return target().Stat(Redirected(name).c_str(), stamp);
}

}  // namespace tarvolen
