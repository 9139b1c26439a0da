#include "archive/secure_file.h"

#include <cstring>

#include "platform/files.h"
#include "report/reporter.h"
#include "util/text.h"

namespace tarvolen {

namespace {

constexpr char kEmptyPayloadHeader[] = "000000000000000000000000";
constexpr size_t kReadBuffer = 64 << 10;

}  // namespace

SecureFile::SecureFile(Files& files, Reporter& reporter, const char* path,
                       const char* mode, const char* key)
    : reporter_(reporter), cipher_(key) {
  if (EqualsIgnoreCase(mode, "rb")) {
    file_ = files.Open(path, "rb");
    if (file_ == nullptr) {
      // "Unable to Encrypted Archive." is the launcher's text as sites and
      // guides know it; it is kept on purpose, wording included.
      FatalStop(reporter_, "Fatal: Unable to Encrypted Archive.");
    }
    // Blocks are read 1 KiB at a time; a larger stream buffer saves most of
    // the system calls.
    file_->SetBuffer(kReadBuffer);
    if (file_->Read(stored_header_, kChecksumHeaderSize) !=
        static_cast<size_t>(kChecksumHeaderSize)) {
      // "Ecrypted" is kept on purpose, as above.
      FatalStop(reporter_, "Fatal: Invalid Checksum in Ecrypted Archive");
    }
    if (file_->Seek(0, File::Whence::kEnd)) file_size_ = file_->Tell();
    file_->Seek(kChecksumHeaderSize, File::Whence::kBegin);
    payload_size_ =
        file_size_ > kChecksumHeaderSize ? file_size_ - kChecksumHeaderSize : 0;
  } else if (EqualsIgnoreCase(mode, "wb")) {
    writing_ = true;
    file_ = files.Open(path, "wb");
    if (file_ == nullptr) {
      FatalStop(reporter_, "Fatal: Unable to create Encrypted Archive.");
    }
    std::memcpy(stored_header_, kEmptyPayloadHeader, kChecksumHeaderSize);
    if (file_->Write(stored_header_, kChecksumHeaderSize) !=
        static_cast<size_t>(kChecksumHeaderSize)) {
      FatalStop(reporter_, "Fatal: Unable to create Encrypted Archive.");
    }
    file_size_ = kChecksumHeaderSize;
  } else {
    FatalStop(reporter_, "Fatal: Only rb and wb modes supported in SecureFile");
  }
}

int SecureFile::Read(void* buffer, int n) {
  if (writing_) FatalStop(reporter_, "Fatal: Read+Write not yet supported");
  if (n <= 0) return 0;
  int64_t count = n;
  if (position_ + count >= payload_size_) count = payload_size_ - position_;
  if (count <= 0) return 0;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  int64_t end = position_ + count;
  for (int64_t k = position_ / kPayloadBlockSize;
       k <= (end - 1) / kPayloadBlockSize; ++k) {
    LoadBlock(k);
    int64_t block_start = k * kPayloadBlockSize;
    int64_t from = position_ > block_start ? position_ : block_start;
    int64_t to = end < block_start + kPayloadBlockSize
                     ? end
                     : block_start + kPayloadBlockSize;
    std::memcpy(out, block_ + (from - block_start), to - from);
    out += to - from;
  }
  position_ = end;
  return static_cast<int>(count);
}

void SecureFile::LoadBlock(int64_t k) {
  if (k == loaded_block_) return;
  if (k != loaded_block_ + 1) {
    FatalStop(reporter_, "Fatal: Bad Block# in SecureFile.");
  }
  std::memset(block_, 0, sizeof(block_));
  size_t got = file_->Read(block_, sizeof(block_));
  cipher_.DecryptBlock(block_, got);
  loaded_block_ = k;
}

}  // namespace tarvolen
