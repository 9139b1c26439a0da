/*
 * Collects payload bytes into 1024-byte blocks, encrypts each in place and writes it out while a
 * checksum runs over the ciphertext. Open reserves room for the header, and Finish goes back to
 * fill it in once the last block is flushed. A write error sets failed_, which makes Write and
 * Finish report failure until the next Open.
 */
#include "archive/secure_file_writer.h"

#include <cstring>

#include "platform/files.h"

namespace tarvolen {

SecureFileWriter::SecureFileWriter(Files& files, const char* key)
    : files_(files), cipher_(key) {}

SecureFileWriter::~SecureFileWriter() { Close(); }

void SecureFileWriter::Close() { file_.reset(); }

bool SecureFileWriter::Open(const char* path) {
  Close();
  checksum_.Reset();
  block_size_ = 0;
  payload_size_ = 0;
  failed_ = false;
  file_ = files_.Open(path, "wb");
  if (file_ == nullptr) return false;
  // Room for the header, written once the payload is known.
  char header[kChecksumHeaderSize + 1];
  checksum_.Header(header);
  failed_ = file_->Write(header, kChecksumHeaderSize) !=
            static_cast<size_t>(kChecksumHeaderSize);
  return !failed_;
}

bool SecureFileWriter::FlushBlock() {
  cipher_.EncryptBlock(block_, block_size_);
  // Must follow the encryption, since the checksum covers the stored bytes.
  checksum_.Update(block_, block_size_);
  if (file_->Write(block_, block_size_) != block_size_) {
    failed_ = true;
  }
  block_size_ = 0;
  return !failed_;
}

bool SecureFileWriter::Write(const void* data, size_t size) {
  if (file_ == nullptr || failed_) return false;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  payload_size_ += size;
  while (size > 0) {
    size_t take = sizeof(block_) - block_size_;
    if (take > size) take = size;
    std::memcpy(block_ + block_size_, bytes, take);
    block_size_ += take;
    bytes += take;
    size -= take;
    // A full block is flushed at once, so a payload of 2048 bytes leaves nothing for Finish to
    // flush.
    if (block_size_ == sizeof(block_) && !FlushBlock()) return false;
  }
  return true;
}

bool SecureFileWriter::Finish() {
  if (file_ == nullptr) return false;
  bool ok = !failed_ && (block_size_ == 0 || FlushBlock());
  char header[kChecksumHeaderSize + 1];
  checksum_.Header(header);
  ok = ok && file_->Seek(0, File::Whence::kBegin) &&
       file_->Write(header, kChecksumHeaderSize) ==
           static_cast<size_t>(kChecksumHeaderSize);
  // Close stands first so that it runs even when ok is already false.
  ok = file_->Close() && ok;
  file_.reset();
  return ok;
}

}  // namespace tarvolen
