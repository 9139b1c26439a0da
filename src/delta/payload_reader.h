#ifndef TARVOLEN_DELTA_PAYLOAD_READER_H_
#define TARVOLEN_DELTA_PAYLOAD_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "archive/checksum.h"
#include "archive/payload_cipher.h"
#include "platform/files.h"

namespace tarvolen {

// Random access to the plaintext payload of an encrypted archive file (a
// checksum header, then Blowfish CFB-64 blocks of 1024 bytes): decrypts only
// the blocks a read covers, and keeps the last one. Also reads the prefix of
// an archive that is still arriving (a temporary download): its last,
// partial block decrypts to the first bytes of the real one. Reads in
// payload order need no seek. Checks nothing: the stored header is not
// compared with the payload. One thread at a time; no reporting.
class PayloadReader {
 public:
  // `update_name` keys the decryption as ArchiveReader does (ArchiveKey).
  PayloadReader(Files& files, const char* update_name);
  PayloadReader(const PayloadReader&) = delete;
  PayloadReader& operator=(const PayloadReader&) = delete;

  // Opens `path` and measures it. False when it cannot be opened or
  // measured, or is shorter than its checksum header; the reader is then
  // closed (payload_size() 0).
  bool Open(const char* path);

  // The payload bytes the file holds (its size less the header).
  int64_t payload_size() const { return payload_size_; }
  // The 24 header characters read at Open, terminated.
  const char* stored_header() const { return stored_header_; }

  // Copies the plaintext bytes [offset, offset + size) into `out`. False
  // when the range does not lie inside the payload, when the reader is not
  // open, or on a read error (then `out` holds part of it).
  bool Read(int64_t offset, void* out, size_t size);

 private:
  bool LoadBlock(int64_t k);

  Files& files_;
  PayloadCipher cipher_;
  std::unique_ptr<File> file_;
  char stored_header_[kChecksumHeaderSize + 1] = {};
  int64_t payload_size_ = 0;
  int64_t file_position_ = 0;  // of the stream, in payload bytes
  int64_t loaded_block_ = -1;
  size_t loaded_size_ = 0;
  unsigned char block_[kPayloadBlockSize] = {};
};

}  // namespace tarvolen

#endif  // TARVOLEN_DELTA_PAYLOAD_READER_H_
