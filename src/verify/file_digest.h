#ifndef TARVOLEN_VERIFY_FILE_DIGEST_H_
#define TARVOLEN_VERIFY_FILE_DIGEST_H_

#include <array>
#include <cstddef>
#include <cstdint>

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

namespace tarvolen {

class Files;

// A file's SHA-256 and size in bytes.
struct FileDigest {
  std::array<unsigned char, 32> sha256{};
  int64_t size = 0;

  bool operator==(const FileDigest&) const = default;
};

// The FileDigest of bytes given in pieces of any size. Not copyable.
class FileDigester {
 public:
  FileDigester();
  ~FileDigester();
  FileDigester(const FileDigester&) = delete;
  FileDigester& operator=(const FileDigester&) = delete;

  void Update(const void* data, size_t size);

  // The digest of every byte given. False when it could not be computed;
  // `digest` is then unchanged. Call once.
  bool Finish(FileDigest* digest);

 private:
  evp_md_ctx_st* context_;
  bool failed_ = false;
  int64_t size_ = 0;
};

// Digests the file at `path`, reading it in pieces of 64 KiB, so a file of
// any size needs no more memory. Returns false when it cannot be opened or
// read to its end; `digest` is then unchanged. The file is closed before
// returning.
bool DigestFile(Files& files, const char* path, FileDigest* digest);

}  // namespace tarvolen

#endif  // TARVOLEN_VERIFY_FILE_DIGEST_H_
