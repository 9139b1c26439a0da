#ifndef TARVOLEN_ARCHIVE_SECURE_FILE_H_
#define TARVOLEN_ARCHIVE_SECURE_FILE_H_

#include <cstdint>
#include <memory>

#include "archive/checksum.h"
#include "archive/payload_cipher.h"
#include "platform/files.h"

namespace tarvolen {

struct Reporter;

// A forward-reading stream over the decrypted payload of an encrypted file
// (a ChecksumHeader, then Blowfish CFB-64 blocks of 1024 bytes). Holds one
// decrypted block at a time; a large read is decrypted in the caller's
// buffer, on helper threads that end before it returns. Worker thread only.
class SecureFile {
 public:
  // Opens `path` at once. `mode` is "rb" or "wb" in any letter case; "wb"
  // creates the file with the header of an empty payload and nothing else.
  // `key` is the Blowfish key text. Every failure is a fatal stop:
  //   other mode      "Fatal: Only rb and wb modes supported in SecureFile"
  //   rb, no file     "Fatal: Unable to Encrypted Archive."
  //   rb, < 24 bytes  "Fatal: Invalid Checksum in Ecrypted Archive"
  //   wb, no file     "Fatal: Unable to create Encrypted Archive."
  SecureFile(Files& files, Reporter& reporter, const char* path,
             const char* mode, const char* key);
  // Reads the open `file` (positioned at its start) as "rb" does, with the
  // same fatal stop for fewer than 24 bytes. Its size is what seeking to
  // its end tells.
  SecureFile(std::unique_ptr<File> file, Reporter& reporter, const char* key);
  SecureFile(const SecureFile&) = delete;
  SecureFile& operator=(const SecureFile&) = delete;

  // Copies up to `n` payload bytes from the current position into `buffer`
  // and moves past them; returns how many, fewer than `n` only at the end of
  // the payload (0 there, or for `n` <= 0). In writing mode a fatal stop
  // ("Fatal: Read+Write not yet supported").
  int Read(void* buffer, int n);

  // The 24 header characters read at open (or written, in writing mode).
  const char* stored_header() const { return stored_header_; }

  // The length of the file in bytes, header included, as measured at open
  // with 64-bit positions; -1 when it could not be measured (the payload is
  // then empty), 24 in writing mode.
  int64_t file_size() const { return file_size_; }

 private:
  // Reads the header of file_, which is open, and measures it.
  void StartReading();
  // Makes block `k` the loaded block; only the loaded one or the next one
  // may be asked for ("Fatal: Bad Block# in SecureFile." otherwise).
  void LoadBlock(int64_t k);
  // Reads the `blocks` whole blocks after the loaded one into `out`,
  // decrypted (several pieces at once when large), and makes the last the
  // loaded block: the same bytes as LoadBlock block by block.
  void ReadWholeBlocks(unsigned char* out, int64_t blocks);

  Reporter& reporter_;
  bool writing_ = false;
  PayloadCipher cipher_;
  char stored_header_[kChecksumHeaderSize + 1] = {};
  std::unique_ptr<File> file_;
  int64_t loaded_block_ = -1;
  unsigned char block_[kPayloadBlockSize] = {};
  int64_t file_size_ = -1;
  int64_t payload_size_ = 0;
  int64_t position_ = 0;
};

}  // namespace tarvolen

#endif  // TARVOLEN_ARCHIVE_SECURE_FILE_H_
