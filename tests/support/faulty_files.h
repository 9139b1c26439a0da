#ifndef TARVOLEN_TESTS_SUPPORT_FAULTY_FILES_H_
#define TARVOLEN_TESTS_SUPPORT_FAULTY_FILES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/files.h"

namespace tarvolen::testing {

// Where a write beyond the room of a full disk shows.
enum class FullDiskShows {
  kAtWrite,  // the write reports only the bytes that fit
  kAtClose,  // the write takes every byte, as into a stream's buffer; the
             // loss shows at Flush and Close
};

// The faults of a failing or full disk that FaultyFiles injects: one row of
// a table of disk-fault cases.
struct DiskFault {
  // The write of this number (1 for the first) takes nothing and reports
  // 0 bytes; 0 fails none.
  int fail_write = 0;
  // Bytes the disk takes before it is full; -1 for no limit.
  int64_t capacity = -1;
  FullDiskShows shows = FullDiskShows::kAtWrite;
};

// Files over other Files (usually the native ones) with the faults of a
// failing or full disk injected into the writes of every file they open or
// create.
// Writes are counted, and the disk's room is shared, over all those files;
// every other call goes through unchanged. Must outlive the files it opens.
class FaultyFiles final : public FilesWrapper {
 public:
  using FilesWrapper::FilesWrapper;
  FaultyFiles(Files& target, const DiskFault& injected)
      : FilesWrapper(target), fault(injected) {}

  std::unique_ptr<File> Open(const char* path, const char* mode) override;
  std::unique_ptr<File> CreateInGameFolder(
      const char* path, const CreateOptions& options) override;

  // The faults injected from here on.
  DiskFault fault;

  // What happened so far: write calls, and bytes that reached the target.
  int writes = 0;
  int64_t written = 0;
};

// Files over other Files whose file `name` is the system's full device
// (/dev/full): opening it or creating it in the game folder gives the
// device, so its writes fail, at the write for large data or at the close
// for data a stream's buffer held. Every other file goes through
// unchanged. Only where the device exists (FileExists("/dev/full")); the
// faults of FaultyFiles are the same on every platform.
class FullDeviceFiles final : public FilesWrapper {
 public:
  FullDeviceFiles(Files& target, std::string name)
      : FilesWrapper(target), name_(std::move(name)) {}

  std::unique_ptr<File> Open(const char* path, const char* mode) override;
  std::unique_ptr<File> CreateInGameFolder(
      const char* path, const CreateOptions& options) override;

 private:
  std::string name_;
};

}  // namespace tarvolen::testing

#endif  // TARVOLEN_TESTS_SUPPORT_FAULTY_FILES_H_
