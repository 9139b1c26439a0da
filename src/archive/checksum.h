#ifndef TARVOLEN_ARCHIVE_CHECKSUM_H_
#define TARVOLEN_ARCHIVE_CHECKSUM_H_

#include <cstddef>
#include <cstdint>

namespace tarvolen {

class Files;

// Length of the ChecksumHeader that starts every checksummed file.
inline constexpr int kChecksumHeaderSize = 24;

// The 96-bit download checksum. Its right shifts are arithmetic (the words
// taken as signed); a logical-shift version gives other headers.
class DownloadChecksum {
 public:
  void Reset() { a_ = b_ = c_ = 0; }
  void Step(uint8_t x);
  void Update(const void* data, size_t size);

  // The ChecksumHeader text ("%08X%08X%08X" of a, b, c) into `header`, which
  // gets kChecksumHeaderSize characters and a terminator.
  void Header(char header[kChecksumHeaderSize + 1]) const;

 private:
  uint32_t a_ = 0;
  uint32_t b_ = 0;
  uint32_t c_ = 0;
};

// Checks a checksummed file given in pieces of any size: its first
// kChecksumHeaderSize bytes are the stored header, the rest is checksummed.
class ChecksumVerifier {
 public:
  void Update(const void* data, size_t size);

  // True when a whole header came and equals the header of the rest.
  bool Matches() const;

 private:
  char stored_[kChecksumHeaderSize] = {};
  size_t stored_size_ = 0;
  DownloadChecksum checksum_;
};

// True when the file's first 24 bytes equal the header of the rest of it.
// Reads in 1024-byte chunks.
bool VerifyChecksumFile(Files& files, const char* path);

// True when the file opens (binary) and its first `n` bytes could all be read
// into `buffer`. The file is closed before returning.
bool ReadExact(Files& files, const char* path, void* buffer, size_t n);

}  // namespace tarvolen

#endif  // TARVOLEN_ARCHIVE_CHECKSUM_H_
