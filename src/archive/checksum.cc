/*
 * Computes a 96-bit state over bytes and compares its 24-character hex text with the one stored at
 * the front of a file. Bytes go one at a time through Step, which mixes them into three 32-bit
 * words, and Header prints those words. A file can be checked in pieces through ChecksumVerifier
 * or in one call by path; both checksum only what follows the first 24 bytes.
 */
#include "archive/checksum.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/files.h"

namespace tarvolen {

namespace {

// Arithmetic right shift of the word taken as a signed 32-bit integer.
inline uint32_t Sar(uint32_t word, int bits) {
  return static_cast<uint32_t>(static_cast<int32_t>(word) >> bits);
}

}  // namespace

// Each line uses the words just changed above it, so the order of the lines is part of the result.
// Sums and differences wrap modulo 2^32.
void DownloadChecksum::Step(uint8_t x) {
  uint32_t a = a_ + 0xE6E7E515u;
  uint32_t b = b_;
  uint32_t c = c_ + x;
  a = a - b - c;
  a ^= Sar(c, 13);
  b = b - c - a;
  b ^= a << 8;
  c = c - a - b;
  c ^= Sar(b, 13);
  a = a - b - c;
  a ^= Sar(c, 12);
  b = b - c - a;
  b ^= a << 16;
  c = c - a - b;
  c ^= Sar(b, 5);
  a = a - b - c;
  a ^= Sar(c, 3);
  b = b - c - a;
  b ^= a << 10;
  c = c - a - b;
  c ^= Sar(b, 15);
  a_ = a;
  b_ = b;
  c_ = c;
}

void DownloadChecksum::Update(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) Step(bytes[i]);
}

void DownloadChecksum::Header(char header[kChecksumHeaderSize + 1]) const {
  // %08X pads each word to eight upper-case digits, so the text is always 24 characters.
  std::snprintf(header, kChecksumHeaderSize + 1, "%08X%08X%08X",
                static_cast<unsigned>(a_), static_cast<unsigned>(b_),
                static_cast<unsigned>(c_));
}

void ChecksumVerifier::Update(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  if (stored_size_ < kChecksumHeaderSize) {
    // With 20 header bytes held and 10 arriving, 4 complete the header and 6 go to the checksum.
    size_t header = kChecksumHeaderSize - stored_size_;
    if (header > size) header = size;
    std::memcpy(stored_ + stored_size_, bytes, header);
    stored_size_ += header;
    bytes += header;
    size -= header;
  }
  checksum_.Update(bytes, size);
}

bool ChecksumVerifier::Matches() const {
  if (stored_size_ < kChecksumHeaderSize) return false;
  char computed[kChecksumHeaderSize + 1];
  checksum_.Header(computed);
  return std::memcmp(stored_, computed, kChecksumHeaderSize) == 0;
}

bool VerifyChecksumFile(Files& files, const char* path) {
  std::unique_ptr<File> file = files.Open(path, "rb");
  if (file == nullptr) return false;
  char stored[kChecksumHeaderSize];
  bool ok = file->Read(stored, sizeof(stored)) == sizeof(stored);
  DownloadChecksum checksum;
  unsigned char chunk[1024];
  size_t got;
  // A short header leaves ok false, so nothing more is read.
  while (ok && (got = file->Read(chunk, sizeof(chunk))) > 0) {
    checksum.Update(chunk, got);
  }
  file.reset();
  if (!ok) return false;
  char computed[kChecksumHeaderSize + 1];
  checksum.Header(computed);
  return std::memcmp(stored, computed, kChecksumHeaderSize) == 0;
}

bool ReadExact(Files& files, const char* path, void* buffer, size_t n) {
  std::unique_ptr<File> file = files.Open(path, "rb");
  if (file == nullptr) return false;
  // Asking for only n bytes lets a longer file pass.
  size_t got = file->Read(buffer, n);
  file.reset();
  return got == n;
}

}  // namespace tarvolen
