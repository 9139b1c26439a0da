#ifndef TARVOLEN_NET_BODY_DIGEST_H_
#define TARVOLEN_NET_BODY_DIGEST_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "archive/checksum.h"
#include "verify/file_digest.h"

namespace tarvolen {

// The archive checksum and the SHA-256 of a body, worked out as its bytes
// arrive: the receiving thread hands over each piece, a helper thread of
// this object digests them while the receive goes on. Pieces are copied into
// a few blocks of kBlockSize bytes, so the receiver waits only when the
// helper is that far behind. Every call comes from one thread (the worker).
class BodyDigest {
 public:
  static constexpr size_t kBlockSize = 256 * 1024;
  static constexpr int kBlocks = 4;

  // `checksum`: the body is a checksummed file (see ChecksumVerifier).
  // `sha256`: its FileDigest too. With neither, nothing is computed.
  BodyDigest(bool checksum, bool sha256);
  // Stops the helper without digesting what is left.
  ~BodyDigest();
  BodyDigest(const BodyDigest&) = delete;
  BodyDigest& operator=(const BodyDigest&) = delete;

  // The next `size` bytes of the body.
  void Add(const char* data, size_t size);

  // Waits until every byte given is digested. Call once, before the two
  // results below.
  void Finish();

  // Whether the body passes its checksum; false when none was asked for.
  bool ChecksumMatches() const;
  // The body's FileDigest; null when none was asked for or it could not be
  // computed.
  const FileDigest* Sha256() const;

 private:
  struct Block {
    std::unique_ptr<char[]> bytes{new char[kBlockSize]};
    size_t size = 0;
  };

  void Publish();
  void DigestBlocks();
  void Digest(const char* data, size_t size);

  const bool checksum_;
  const bool sha256_;
  ChecksumVerifier verifier_;
  FileDigester digester_;
  FileDigest digest_;
  bool has_digest_ = false;

  Block blocks_[kBlocks];
  std::mutex mutex_;
  std::condition_variable changed_;
  // Blocks handed over and blocks digested since the start; block n lives
  // in blocks_[n % kBlocks]. Guarded by mutex_, as are the two flags.
  int64_t published_ = 0;
  int64_t digested_ = 0;
  bool finishing_ = false;
  bool stopping_ = false;
  std::thread helper_;  // not started: every piece is digested at once
};

}  // namespace tarvolen

#endif  // TARVOLEN_NET_BODY_DIGEST_H_
