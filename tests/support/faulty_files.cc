/*
 * Wraps the files of another Files object so that writes can fail or run out of room on demand.
 * Both opening calls hand back a wrapper holding a reference to the FaultyFiles that made it, so
 * the write count and the bytes spent add up over all its files. The second class injects nothing
 * itself and swaps one path for a device that refuses data.
 */
#include "tests/support/faulty_files.h"

#include <utility>

namespace tarvolen::testing {

namespace {

class FaultyFile final : public FileWrapper {
 public:
  FaultyFile(std::unique_ptr<File> target, FaultyFiles& disk)
      : FileWrapper(std::move(target)), disk_(disk) {}

  size_t Write(const void* data, size_t size) override {
    // The count rises before the comparison, so it starts at 1, and refused writes count too.
    if (++disk_.writes == disk_.fault.fail_write) {
      failed_ = true;
      return 0;
    }
    size_t fits = size;
    if (disk_.fault.capacity >= 0) {
      // With a capacity of 10 and 8 bytes written, a write of 5 has room for 2. The room falls
      // below 0 when a test lowers the capacity midway.
      int64_t room = disk_.fault.capacity - disk_.written;
      if (room < 0) room = 0;
      if (static_cast<uint64_t>(room) < size) fits = static_cast<size_t>(room);
    }
    size_t taken = fits > 0 ? target().Write(data, fits) : 0;
    disk_.written += static_cast<int64_t>(taken);
    if (taken == size) return size;
    if (disk_.fault.shows == FullDiskShows::kAtClose) {
      lost_ = true;
      return size;
    }
    failed_ = true;
    return taken;
  }
  bool Flush() override {
    bool flushed = target().Flush() && !lost_;
    failed_ = failed_ || !flushed;
    return flushed;
  }
  bool Seek(int64_t offset, Whence whence) override {
    // Only the shown failure is cleared; lost_ stays, so a later Flush or Close still reports the
    // missing bytes.
    if (!target().Seek(offset, whence)) return false;
    failed_ = false;
    return true;
  }
  bool Failed() override { return failed_ || target().Failed(); }
  // The target's Close comes first in the condition, so it runs even when bytes were lost.
  bool Close() override { return target().Close() && !lost_; }

 private:
  FaultyFiles& disk_;
  bool failed_ = false;  // a failure shown, as ferror() keeps it
  bool lost_ = false;    // bytes taken that never reached the target
};

}  // namespace

std::unique_ptr<File> FaultyFiles::Open(const char* path, const char* mode) {
  std::unique_ptr<File> file = FilesWrapper::Open(path, mode);
  if (file == nullptr) return nullptr;
  return std::make_unique<FaultyFile>(std::move(file), *this);
}

std::unique_ptr<File> FaultyFiles::CreateInGameFolder(
    const char* path, const CreateOptions& options) {
  std::unique_ptr<File> file = FilesWrapper::CreateInGameFolder(path, options);
  if (file == nullptr) return nullptr;
  return std::make_unique<FaultyFile>(std::move(file), *this);
}

std::unique_ptr<File> FullDeviceFiles::Open(const char* path,
                                            const char* mode) {
  return target().Open(path == name_ ? "/dev/full" : path, mode);
}

std::unique_ptr<File> FullDeviceFiles::CreateInGameFolder(
    const char* path, const CreateOptions& options) {
  if (path == name_) return target().Open("/dev/full", "wb");
  return target().CreateInGameFolder(path, options);
}

}  // namespace tarvolen::testing
