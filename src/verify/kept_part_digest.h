#ifndef TARVOLEN_VERIFY_KEPT_PART_DIGEST_H_
#define TARVOLEN_VERIFY_KEPT_PART_DIGEST_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>

#include "verify/file_digest.h"

namespace tarvolen {

class File;

// The FileDigest of a file that is being finished: the part it keeps as it
// stands (its first `end` bytes) is read and digested on a helper thread of
// this object while the caller writes the rest of the file, so that at the
// end only the rest is left to digest. The worker thread makes every call;
// the helper reads only through the file given here, never beyond `end`.
class KeptPartDigest {
 public:
  // Digests `head` (the file's first bytes, given by the caller so that
  // they need not be read; at most `end` of them), then starts the helper
  // on the bytes [head.size(), end) of `file`, a file opened for reading
  // that the helper owns from now on. With no thread to be had, Finish
  // reads them instead.
  KeptPartDigest(std::unique_ptr<File> file, std::string_view head,
                 int64_t end);
  // Stops the helper at its next piece and closes the file.
  ~KeptPartDigest();
  KeptPartDigest(const KeptPartDigest&) = delete;
  KeptPartDigest& operator=(const KeptPartDigest&) = delete;

  // Waits for the helper, then reads the file from `end` to its end (the
  // caller has finished writing it and closed its own handle) and sets
  // `digest` to the FileDigest of the whole file. False, leaving `digest`
  // as it was, when the file is shorter than `end` or a read or the digest
  // failed. Closes the file. Call once.
  bool Finish(FileDigest* digest);

 private:
  void DigestKeptPart();

  std::unique_ptr<File> file_;
  const int64_t from_;
  const int64_t end_;
  FileDigester digester_;
  bool kept_part_read_ = false;  // written by the helper, read once joined
  std::atomic<bool> stopping_{false};
  std::thread helper_;
};

}  // namespace tarvolen

#endif  // TARVOLEN_VERIFY_KEPT_PART_DIGEST_H_
