/*
 * Receives a body into a temporary file and decides its fate through one flag, settled_. While the
 * flag is false the destructor closes and deletes the file. Discarding, leaving behind, committing
 * and being moved from all set it; FinishWriting does not, so a finished file still vanishes
 * unless one of the others follows.
 */
#include "net/temporary_download.h"

#include <utility>

#include "platform/files.h"
#include "report/reporter.h"

namespace tarvolen {

TemporaryDownload::TemporaryDownload(Files& files, Reporter& reporter,
                                     const char* local_name, Start start)
    : files_(files),
      reporter_(reporter),
      local_name_(local_name),
      path_(std::string("TMP") + local_name) {
  if (start == Start::kKeepBytes) {
    file_ = files.Open(path_.c_str(), "r+b");
    if (file_ != nullptr && file_->Seek(0, File::Whence::kEnd)) {
      kept_size_ = file_->Tell();
    }
    if (file_ == nullptr || kept_size_ < 0) {
      kept_size_ = 0;
      // Reached when there is no file to keep, as "r+b" does not create one. Unlike "wb", this
      // mode also allows the reads of ReadAt.
      file_ = files.Open(path_.c_str(), "w+b");
    }
  } else {
    file_ = files.Open(path_.c_str(), "wb");
  }
  if (file_ == nullptr) {
    FatalStop(reporter_, "Fatal: Cannot write to output file: %s", local_name);
  }
}

TemporaryDownload::TemporaryDownload(TemporaryDownload&& other) noexcept
    : files_(other.files_),
      reporter_(other.reporter_),
      local_name_(std::move(other.local_name_)),
      path_(std::move(other.path_)),
      file_(std::move(other.file_)),
      kept_size_(other.kept_size_),
      position_(other.position_),
      settled_(other.settled_) {
  // Otherwise the source's destructor would run Discard with a path it has given away.
  other.settled_ = true;
}

TemporaryDownload::~TemporaryDownload() {
  if (!settled_) Discard();
}

void TemporaryDownload::Write(const char* data, int size) {
  if (file_->Write(data, static_cast<size_t>(size)) !=
      static_cast<size_t>(size)) {
    FatalStop(reporter_, "Fatal: Cannot write to %s", local_name_.c_str());
  }
}

size_t TemporaryDownload::ReadAt(int64_t offset, char* data, size_t size) {
  // A seek between a write and a read is what C streams ask for.
  position_ = -1;
  if (!file_->Seek(offset, File::Whence::kBegin)) return 0;
  return file_->Read(data, size);
}

// The first call seeks because position_ starts at -1, and so does a call after ReadAt, which sets
// it back. Three bytes written at 12 leave it at 15: a write at 15 then goes straight on, one at 0
// seeks.
void TemporaryDownload::WriteAt(int64_t offset, const char* data, size_t size) {
  // Writes that follow each other need no seek, which would flush.
  if ((offset != position_ && !file_->Seek(offset, File::Whence::kBegin)) ||
      file_->Write(data, size) != size) {
    FatalStop(reporter_, "Fatal: Cannot write to %s", local_name_.c_str());
  }
  position_ = offset + static_cast<int64_t>(size);
}

void TemporaryDownload::FinishWriting() {
  // Leaves file_ null whatever Close returns, so a later Discard or LeaveBehind has nothing left
  // to close.
  std::unique_ptr<File> file = std::move(file_);
  if (!file->Close()) {
    FatalStop(reporter_, "Fatal: Cannot write to %s", local_name_.c_str());
  }
}

void TemporaryDownload::Discard() {
  // Comes first because Windows normally refuses to delete a file that is still open.
  Close();
  files_.Delete(path_.c_str());
  settled_ = true;
}

void TemporaryDownload::LeaveBehind() {
  Close();
  settled_ = true;
}

void TemporaryDownload::Commit() { CommitAs(local_name_.c_str()); }

void TemporaryDownload::CommitAs(const char* name) {
  // Set before the move, so that a failed move does not lead the destructor to delete the received
  // bytes when the old file may already be gone.
  settled_ = true;
  files_.Delete(name);
  if (!files_.Move(path_.c_str(), name)) {
    FatalStop(reporter_, "Fatal: Could not move file %s", name);
  }
}

void TemporaryDownload::Close() { file_.reset(); }

}  // namespace tarvolen
