#ifndef TARVOLEN_TRUST_FILE_DIGEST_H_
#define TARVOLEN_TRUST_FILE_DIGEST_H_

#include <array>
#include <cstdint>

namespace tarvolen {

class Files;

// A file's SHA-256 and size in bytes.
struct FileDigest {
  std::array<unsigned char, 32> sha256{};
  int64_t size = 0;

  bool operator==(const FileDigest&) const = default;
};

// Digests the file at `path`, reading it in pieces of 64 KiB, so a file of
// any size needs no more memory. Returns false when it cannot be opened or
// read to its end; `digest` is then unchanged. The file is closed before
// returning.
bool DigestFile(Files& files, const char* path, FileDigest* digest);

}  // namespace tarvolen

#endif  // TARVOLEN_TRUST_FILE_DIGEST_H_
