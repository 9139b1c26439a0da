/*
 * Computes a SHA-256 and a byte count together through OpenSSL's EVP interface; DigestFile feeds a
 * FileDigester piece by piece. One flag, failed_, carries an error from any step to Finish, so
 * Update needs no result of its own.
 */
#include "verify/file_digest.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "platform/files.h"

namespace tarvolen {

namespace {

constexpr size_t kPiece = 64 * 1024;

}  // namespace

FileDigester::FileDigester() : context_(EVP_MD_CTX_new()) {
  failed_ = context_ == nullptr ||
            EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1;
}

FileDigester::~FileDigester() { EVP_MD_CTX_free(context_); }

void FileDigester::Update(const void* data, size_t size) {
  if (failed_ || size == 0) return;
  failed_ = EVP_DigestUpdate(context_, data, size) != 1;
  size_ += static_cast<int64_t>(size);
}

bool FileDigester::Finish(FileDigest* digest) {
  if (failed_) return false;
  // Filled aside, so that the caller's digest changes only on success.
  FileDigest result;
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_, result.sha256.data(), &length) != 1 ||
      length != result.sha256.size()) {
    failed_ = true;
    return false;
  }
  failed_ = true;  // finished: nothing more may be added
  result.size = size_;
  *digest = result;
  return true;
}

bool DigestFile(Files& files, const char* path, FileDigest* digest) {
  std::unique_ptr<File> file = files.Open(path, "rb");
  if (file == nullptr) return false;
  FileDigester digester;
  std::vector<unsigned char> piece(kPiece);
  for (;;) {
    size_t read = file->Read(piece.data(), piece.size());
    digester.Update(piece.data(), read);
    // A short read is the end of the file or an error; Failed() below tells which. A size that is
    // a multiple of kPiece ends on a read of 0 bytes.
    if (read < piece.size()) break;
  }
  if (file->Failed()) return false;
  return digester.Finish(digest);
}

}  // namespace tarvolen
