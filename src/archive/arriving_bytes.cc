/*
 * Hands a file's bytes from a giving thread to a reading one through a ring buffer. Give copies
 * into the ring and Take copies out, both under one mutex and both waiting on one condition
 * variable. ReaderFile wraps Take as a File for sequential reading, with seeks that move only its
 * own position and never the ring.
 */
#include "archive/arriving_bytes.h"

#include <algorithm>
#include <cstring>

namespace tarvolen {

// The reader's File over the bytes as they come.
class ArrivingBytes::ReaderFile final : public File {
 public:
  explicit ReaderFile(ArrivingBytes& bytes) : bytes_(bytes) {}

  bool SetBuffer(size_t) override { return true; }

  size_t Read(void* buffer, size_t size) override {
    if (position_ != read_) {  // seeked away and not back
      failed_ = true;
      return 0;
    }
    // Take comes back short only once the giver has ended, so a short count marks the file failed.
    const size_t got = bytes_.Take(static_cast<char*>(buffer), size);
    if (got < size) failed_ = true;
    read_ += static_cast<int64_t>(got);
    position_ = read_;
    return got;
  }

  bool ReadLine(char*, int) override { return false; }
  size_t Write(const void*, size_t) override { return 0; }
  bool Flush() override { return false; }

  bool Seek(int64_t offset, Whence whence) override {
    int64_t to = -1;
    if (whence == Whence::kBegin) to = offset;
    if (whence == Whence::kCurrent) to = position_ + offset;
    if (whence == Whence::kEnd) to = bytes_.size_ + offset;
    // With 1000 as the size and 4 bytes read, only 4 and 1000 are accepted. An unknown whence
    // leaves -1, which matches neither.
    if (to != read_ && to != bytes_.size_) return false;
    position_ = to;
    failed_ = false;
    return true;
  }

  int64_t Tell() override { return position_; }
  bool Failed() override { return failed_; }
  bool MakeExecutable() override { return false; }
  bool Close() override { return true; }

 private:
  ArrivingBytes& bytes_;
  int64_t read_ = 0;      // bytes taken
  int64_t position_ = 0;  // where a Tell stands
  bool failed_ = false;
};

ArrivingBytes::ArrivingBytes(int64_t size) : size_(size), ring_(kHeld) {}

void ArrivingBytes::Give(const char* data, size_t size) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Keeps given_ from passing size_: with 990 of 1000 bytes given, a Give of 12 keeps 10.
  size = static_cast<size_t>(
      std::min<int64_t>(static_cast<int64_t>(size), size_ - given_));
  while (size > 0 && !quit_) {
    changed_.wait(lock, [&] {
      return quit_ || given_ - taken_ < static_cast<int64_t>(kHeld);
    });
    if (quit_) return;
    const size_t at = static_cast<size_t>(given_ % kHeld);
    size_t piece = std::min(size, kHeld - static_cast<size_t>(given_ - taken_));
    // A copy stops at the ring's end and the next round goes on at index 0: with given_ at
    // 4194300, at most 4 bytes go in now.
    piece = std::min(piece, kHeld - at);
    std::memcpy(ring_.data() + at, data, piece);
    given_ += static_cast<int64_t>(piece);
    data += piece;
    size -= piece;
    changed_.notify_all();
  }
}

void ArrivingBytes::End() {
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

int64_t ArrivingBytes::given() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return given_;
}

std::unique_ptr<File> ArrivingBytes::Reader() {
  return std::make_unique<ReaderFile>(*this);
}

void ArrivingBytes::Quit() {
  std::lock_guard<std::mutex> lock(mutex_);
  quit_ = true;
  changed_.notify_all();
}

size_t ArrivingBytes::Take(char* data, size_t size) {
  std::unique_lock<std::mutex> lock(mutex_);
  size_t got = 0;
  while (got < size) {
    changed_.wait(lock, [&] { return ended_ || given_ > taken_; });
    // Bytes still held are handed out even after End; only an empty ring stops the read.
    if (given_ == taken_) break;  // ended
    const size_t at = static_cast<size_t>(taken_ % kHeld);
    size_t piece = std::min(size - got, static_cast<size_t>(given_ - taken_));
    piece = std::min(piece, kHeld - at);
    std::memcpy(data + got, ring_.data() + at, piece);
    taken_ += static_cast<int64_t>(piece);
    got += piece;
    // Waking the giver after each piece lets a read larger than kHeld finish, since the giver may
    // be waiting for this room.
    changed_.notify_all();
  }
  return got;
}

}  // namespace tarvolen
