/*
 * Computes a file's SHA-256 and its size in a single pass, feeding each piece read to an OpenSSL
 * digest context.
 */
#include "trust/file_digest.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "platform/files.h"

namespace tarvolen {

namespace {

constexpr size_t kPiece = 64 * 1024;

struct ContextFreer {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

bool DigestFile(Files& files, const char* path, FileDigest* digest) {
  std::unique_ptr<File> file = files.Open(path, "rb");
  if (file == nullptr) return false;
  std::unique_ptr<EVP_MD_CTX, ContextFreer> context(EVP_MD_CTX_new());
  if (context == nullptr ||
      EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return false;
  }
  std::vector<unsigned char> piece(kPiece);
  int64_t size = 0;
  for (;;) {
    size_t read = file->Read(piece.data(), piece.size());
    if (read > 0 && EVP_DigestUpdate(context.get(), piece.data(), read) != 1) {
      return false;
    }
    size += static_cast<int64_t>(read);
    // A piece that is not full ends the loop, at the file's end or on an error; Failed() below
    // tells them apart. A file of exactly 64 KiB takes a second read, which gives 0 bytes.
    if (read < piece.size()) break;
  }
  if (file->Failed()) return false;
  // Filled apart from `digest`, so a failing final step leaves the caller's value alone.
  FileDigest result;
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), result.sha256.data(), &length) != 1 ||
      length != result.sha256.size()) {
    return false;
  }
  result.size = size;
  *digest = result;
  return true;
}

}  // namespace tarvolen
