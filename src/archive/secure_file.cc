#include "archive/secure_file.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "report/reporter.h"
#include "util/text.h"

namespace tarvolen {

namespace {

constexpr char kEmptyPayloadHeader[] = "000000000000000000000000";
constexpr size_t kReadBuffer = 64 << 10;
// A read of this many whole blocks or more is read straight into the
// caller's buffer and decrypted there, on up to kMostThreads threads, each
// with at least kLeastPerThread bytes.
constexpr int64_t kLeastBulkBlocks = 64;
constexpr size_t kLeastPerThread = size_t{256} << 10;
constexpr unsigned kMostThreads = 4;

// Decrypts the consecutive blocks of `size` bytes at `data` in place,
// several pieces at once when they are large.
void DecryptBlocksAtOnce(const PayloadCipher& cipher, unsigned char* data,
                         size_t size) {
  unsigned threads = std::min<unsigned>(
      std::max(1u, std::thread::hardware_concurrency()), kMostThreads);
  threads = static_cast<unsigned>(
      std::min<size_t>(threads, std::max<size_t>(1, size / kLeastPerThread)));
  if (threads <= 1) {
    cipher.DecryptBlocks(data, size);
    return;
  }
  const size_t blocks = (size + kPayloadBlockSize - 1) / kPayloadBlockSize;
  const size_t piece = (blocks + threads - 1) / threads * kPayloadBlockSize;
  std::vector<std::thread> helpers;
  for (size_t from = piece; from < size; from += piece) {
    const size_t length = std::min(piece, size - from);
    try {
      helpers.emplace_back([&cipher, data, from, length] {
        cipher.DecryptBlocks(data + from, length);
      });
    } catch (const std::system_error&) {
      cipher.DecryptBlocks(data + from, length);  // no thread to be had
    }
  }
  cipher.DecryptBlocks(data, std::min(piece, size));
  for (std::thread& helper : helpers) helper.join();
}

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
    StartReading();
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

SecureFile::SecureFile(std::unique_ptr<File> file, Reporter& reporter,
                       const char* key)
    : reporter_(reporter), cipher_(key), file_(std::move(file)) {
  StartReading();
}

void SecureFile::StartReading() {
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
}

int SecureFile::Read(void* buffer, int n) {
  if (writing_) FatalStop(reporter_, "Fatal: Read+Write not yet supported");
  if (n <= 0) return 0;
  int64_t count = n;
  if (position_ + count >= payload_size_) count = payload_size_ - position_;
  if (count <= 0) return 0;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  const int64_t end = position_ + count;
  while (position_ < end) {
    const int64_t k = position_ / kPayloadBlockSize;
    const int64_t block_start = k * kPayloadBlockSize;
    const int64_t whole_blocks = (end - position_) / kPayloadBlockSize;
    if (position_ == block_start && k == loaded_block_ + 1 &&
        whole_blocks >= kLeastBulkBlocks) {
      ReadWholeBlocks(out, whole_blocks);
      out += whole_blocks * kPayloadBlockSize;
      position_ += whole_blocks * kPayloadBlockSize;
      continue;
    }
    LoadBlock(k);
    const int64_t to = std::min(end, block_start + kPayloadBlockSize);
    std::memcpy(out, block_ + (position_ - block_start), to - position_);
    out += to - position_;
    position_ = to;
  }
  return static_cast<int>(count);
}

void SecureFile::ReadWholeBlocks(unsigned char* out, int64_t blocks) {
  const size_t size = static_cast<size_t>(blocks) * kPayloadBlockSize;
  // As LoadBlock does: what the file does not deliver reads as zero bytes.
  const size_t got = file_->Read(out, size);
  std::memset(out + got, 0, size - got);
  DecryptBlocksAtOnce(cipher_, out, got);
  loaded_block_ += blocks;
  std::memcpy(block_, out + size - kPayloadBlockSize, kPayloadBlockSize);
}

void SecureFile::LoadBlock(int64_t k) {
  if (k == loaded_block_) return;
  // The stream is not repositioned between blocks, so its next bytes are block k only when k
  // follows the loaded one. Starting from -1 makes block 0 the first.
  if (k != loaded_block_ + 1) {
    FatalStop(reporter_, "Fatal: Bad Block# in SecureFile.");
  }
  std::memset(block_, 0, sizeof(block_));
  size_t got = file_->Read(block_, sizeof(block_));
  cipher_.DecryptBlock(block_, got);
  loaded_block_ = k;
}

}  // namespace tarvolen
