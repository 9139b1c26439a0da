#ifndef TARVOLEN_ARCHIVE_SECURE_FILE_WRITER_H_
#define TARVOLEN_ARCHIVE_SECURE_FILE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archive/checksum.h"
#include "archive/payload_cipher.h"
#include "platform/files.h"

namespace tarvolen {

// Writes an encrypted file that SecureFile reads back: the ChecksumHeader of
// the encrypted payload, then the payload in Blowfish CFB-64 blocks of 1024
// bytes. Streams: holds one block. Any thread; no reporting, errors are
// returned.
class SecureFileWriter {
 public:
  SecureFileWriter(Files& files, const char* key);
  ~SecureFileWriter();  // as Close()
  SecureFileWriter(const SecureFileWriter&) = delete;
  SecureFileWriter& operator=(const SecureFileWriter&) = delete;

  // Creates (or truncates) `path`. False when it cannot be created.
  bool Open(const char* path);
  // Appends payload bytes. False on a write error, or when not open.
  bool Write(const void* data, size_t size);
  // Writes the last block and the header, and closes the file. False on any
  // write error; the file is closed either way.
  bool Finish();
  // Closes an unfinished file as it is (no header); the caller removes it.
  void Close();

  // The bytes the file holds once finished as it stands: the header and
  // every payload byte Write took since Open.
  uint64_t file_size() const { return kChecksumHeaderSize + payload_size_; }

 private:
  bool FlushBlock();

  Files& files_;
  PayloadCipher cipher_;
  DownloadChecksum checksum_;
  std::unique_ptr<File> file_;
  bool failed_ = false;
  unsigned char block_[kPayloadBlockSize];
  size_t block_size_ = 0;
  uint64_t payload_size_ = 0;
};

}  // namespace tarvolen

#endif  // TARVOLEN_ARCHIVE_SECURE_FILE_WRITER_H_
