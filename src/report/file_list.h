#ifndef TARVOLEN_REPORT_FILE_LIST_H_
#define TARVOLEN_REPORT_FILE_LIST_H_

#include <memory>
#include <string>

#include "platform/files.h"

namespace tarvolen {

// Named log files beside the main log. Entries are only appended, so one name
// can stand in several entries: a name whose first entry has no stream is
// opened again, and recorded again, on every request.
class FileList {
 public:
  static constexpr int kCapacity = 100;

  explicit FileList(Files& files) : files_(files) {}
  ~FileList() { CloseAll(); }
  FileList(const FileList&) = delete;
  FileList& operator=(const FileList&) = delete;

  // The stream of the first entry whose name equals `name` ignoring ASCII
  // case, when that entry has one; otherwise opens `name` (then "/tmp/" +
  // name) for writing, records the result and returns it, possibly null.
  // With the table full, prints a complaint and returns null unrecorded.
  File* LookupOrOpen(const char* name);

  // Closes every stream and empties the table.
  void CloseAll();

  int count() const { return count_; }
  const std::string& name(int index) const { return entries_[index].name; }
  File* stream(int index) const { return entries_[index].stream.get(); }

 private:
  struct Entry {
    std::string name;
    std::unique_ptr<File> stream;
  };

  Files& files_;
  Entry entries_[kCapacity];
  int count_ = 0;
};

}  // namespace tarvolen

#endif  // TARVOLEN_REPORT_FILE_LIST_H_
