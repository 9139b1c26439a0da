#ifndef TARVOLEN_ARCHIVE_ARRIVING_BYTES_H_
#define TARVOLEN_ARCHIVE_ARRIVING_BYTES_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/files.h"

namespace tarvolen {

// The bytes of a file of a known size that one thread (the giver) hands
// over as they arrive, for another (the reader) to read through a File as
// if the file were whole: a read waits until its bytes have come or the
// giver has ended. At most kHeld bytes are held between the two: a Give
// waits for the reader to make room, so memory stays bounded and a slow
// reader slows the giver. Either side may leave early: after End a read
// returns what came and then reads short; after Quit (the reader is done)
// a Give drops its bytes at once. The object must outlive its reader File.
class ArrivingBytes {
 public:
  static constexpr size_t kHeld = size_t{4} << 20;

  // `size`: the file's size, what the reader's File measures.
  explicit ArrivingBytes(int64_t size);
  ArrivingBytes(const ArrivingBytes&) = delete;
  ArrivingBytes& operator=(const ArrivingBytes&) = delete;

  // The giver's side. The next `size` bytes of the file; those past its
  // size are dropped.
  void Give(const char* data, size_t size);
  // No byte follows.
  void End();
  // How many bytes were given (those dropped past the size not counted).
  int64_t given() const;

  // The reader's side, for reading from the start: Read, SetBuffer (a no-op)
  // and Tell work as on a file, Seek to the end (to measure it) and back to
  // where reading stands too; anything else fails. Call once.
  std::unique_ptr<File> Reader();
  // The reader reads no more.
  void Quit();

 private:
  class ReaderFile;

  // Copies up to `size` bytes from the reading position on into `data`,
  // once that many have come or the giver has ended; returns how many.
  size_t Take(char* data, size_t size);

  const int64_t size_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // A ring of kHeld bytes: `taken_` bytes were read since the start and
  // `given_` given; the byte at position p lives at ring_[p % kHeld].
  std::vector<char> ring_;
  int64_t taken_ = 0;
  int64_t given_ = 0;
  bool ended_ = false;
  bool quit_ = false;
};

}  // namespace tarvolen

#endif  // TARVOLEN_ARCHIVE_ARRIVING_BYTES_H_
