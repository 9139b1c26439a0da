/*
 * Answers a read by walking the blocks it touches: each is loaded into one buffer, decrypted there
 * and copied out in part or whole. Open has to succeed first, as it sets the payload size that
 * bounds every read. The stream position and the number of the loaded block carry over between
 * reads and save seeks and decryption.
 */
#include "delta/payload_reader.h"

#include <cstring>
#include <utility>

#include "archive/archive_name.h"

namespace tarvolen {

namespace {

constexpr size_t kStreamBuffer = 64 << 10;

}  // namespace

PayloadReader::PayloadReader(Files& files, const char* update_name)
    : files_(files), cipher_(ArchiveKey(update_name).c_str()) {}

bool PayloadReader::Open(const char* path) {
  file_.reset();
  payload_size_ = 0;
  // Forgets the block of the previous file, which would otherwise pass for one of the new file.
  loaded_block_ = -1;
  file_position_ = 0;
  std::unique_ptr<File> file = files_.Open(path, "rb");
  if (file == nullptr) return false;
  file->SetBuffer(kStreamBuffer);
  if (!file->Seek(0, File::Whence::kEnd)) return false;
  const int64_t size = file->Tell();
  // Reading the header leaves the stream at payload byte 0, which file_position_ already says.
  if (size < kChecksumHeaderSize || !file->Seek(0, File::Whence::kBegin) ||
      file->Read(stored_header_, kChecksumHeaderSize) !=
          static_cast<size_t>(kChecksumHeaderSize)) {
    return false;
  }
  stored_header_[kChecksumHeaderSize] = '\0';
  payload_size_ = size - kChecksumHeaderSize;
  file_ = std::move(file);
  return true;
}

bool PayloadReader::LoadBlock(int64_t k) {
  if (k == loaded_block_) return true;
  // The buffer is about to be overwritten, so a failed read must not leave the old number
  // standing.
  loaded_block_ = -1;
  const int64_t start = k * kPayloadBlockSize;
  if (start != file_position_) {
    if (!file_->Seek(kChecksumHeaderSize + start, File::Whence::kBegin)) {
      return false;
    }
    file_position_ = start;
  }
  int64_t rest = payload_size_ - start;
  size_t size = rest < kPayloadBlockSize
                    ? static_cast<size_t>(rest)
                    : static_cast<size_t>(kPayloadBlockSize);
  size_t got = file_->Read(block_, size);
  file_position_ += static_cast<int64_t>(got);
  if (got != size) return false;
  cipher_.DecryptBlock(block_, size);
  loaded_block_ = k;
  loaded_size_ = size;
  return true;
}

bool PayloadReader::Read(int64_t offset, void* out, size_t size) {
  // Subtracting avoids the overflow that offset + size could run into.
  if (file_ == nullptr || offset < 0 || offset > payload_size_ ||
      static_cast<int64_t>(size) > payload_size_ - offset) {
    return false;
  }
  unsigned char* to = static_cast<unsigned char*>(out);
  while (size > 0) {
    const int64_t k = offset / kPayloadBlockSize;
    if (!LoadBlock(k)) return false;
    const size_t from = static_cast<size_t>(offset - k * kPayloadBlockSize);
    // For offset 1000 and size 100, the first pass takes 24 bytes from block 0, the second 76 from
    // block 1.
    size_t take = loaded_size_ - from;
    if (take > size) take = size;
    std::memcpy(to, block_ + from, take);
    to += take;
    offset += static_cast<int64_t>(take);
    size -= take;
  }
  return true;
}

}  // namespace tarvolen
