#include "delta/payload_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "archive/archive_name.h"
#include "util/in_parallel.h"

namespace tarvolen {

namespace {

constexpr size_t kStreamBuffer = 64 << 10;
// Reads of this many blocks or more are decrypted on helpers, each this
// many blocks at a time.
constexpr size_t kManyBlocks = 64;
constexpr size_t kParallelRunBlocks = 32;

}  // namespace

PayloadReader::PayloadReader(Files& files, const char* update_name)
    : files_(files), cipher_(ArchiveKey(update_name).c_str()) {}

bool PayloadReader::Open(const char* path) {
  file_.reset();
  payload_size_ = 0;
  loaded_block_ = -1;
  file_position_ = 0;
  std::unique_ptr<File> file = files_.Open(path, "rb");
  if (file == nullptr) return false;
  file->SetBuffer(kStreamBuffer);
  if (!file->Seek(0, File::Whence::kEnd)) return false;
  const int64_t size = file->Tell();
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

bool PayloadReader::ReadMany(int64_t offset, unsigned char* out, size_t size) {
  const int64_t first = offset / kPayloadBlockSize;
  const int64_t start = first * kPayloadBlockSize;
  const int64_t end = std::min<int64_t>(
      payload_size_,
      (offset + static_cast<int64_t>(size) + kPayloadBlockSize - 1) /
          kPayloadBlockSize * kPayloadBlockSize);
  loaded_block_ = -1;
  if (start != file_position_) {
    if (!file_->Seek(kChecksumHeaderSize + start, File::Whence::kBegin)) {
      return false;
    }
    file_position_ = start;
  }
  const size_t length = static_cast<size_t>(end - start);
  many_.resize(length);
  const size_t got = file_->Read(many_.data(), length);
  file_position_ += static_cast<int64_t>(got);
  if (got != length) return false;
  const size_t run = kParallelRunBlocks * kPayloadBlockSize;
  InParallel((length + run - 1) / run, [&](size_t k) {
    cipher_.DecryptBlocks(many_.data() + k * run,
                          std::min(run, length - k * run));
  });
  std::memcpy(out, many_.data() + (offset - start), size);
  // The last block stays loaded, as a read of it alone leaves it.
  const int64_t last = (end - 1) / kPayloadBlockSize;
  loaded_size_ = static_cast<size_t>(end - last * kPayloadBlockSize);
  std::memcpy(block_, many_.data() + (last * kPayloadBlockSize - start),
              loaded_size_);
  loaded_block_ = last;
  return true;
}

bool PayloadReader::Read(int64_t offset, void* out, size_t size) {
  if (file_ == nullptr || offset < 0 || offset > payload_size_ ||
      static_cast<int64_t>(size) > payload_size_ - offset) {
    return false;
  }
  if (size >= kManyBlocks * kPayloadBlockSize) {
    return ReadMany(offset, static_cast<unsigned char*>(out), size);
  }
  unsigned char* to = static_cast<unsigned char*>(out);
  while (size > 0) {
    const int64_t k = offset / kPayloadBlockSize;
    if (!LoadBlock(k)) return false;
    const size_t from = static_cast<size_t>(offset - k * kPayloadBlockSize);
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
