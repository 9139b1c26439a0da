#ifndef TARVOLEN_VERIFY_KEPT_PART_DIGEST_H_
#define TARVOLEN_VERIFY_KEPT_PART_DIGEST_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "verify/file_digest.h"

namespace tarvolen {

class Files;
class File;

// The FileDigest of a file that is being finished: the part it keeps as it
// stands (its first `end` bytes) is read and digested on a helper thread of
// this object while the caller writes the rest of the file, so that at the
// end only the rest is left to digest. The worker thread makes every call;
// the helper reads only through a file of its own, never beyond `end`.
class KeptPartDigest {
 public:
  // Digests `head` (the file's first bytes, given by the caller so that
  // they need not be read; at most `end` of them), then opens the file
  // `path` of `files` for reading and starts the helper on its bytes
  // [head.size(), end). With no thread to be had, Finish reads them
  // instead.
  KeptPartDigest(Files& files, const char* path, std::string_view head,
                 int64_t end);
  // Stops the helper at its next piece and closes its file.
  ~KeptPartDigest();
  KeptPartDigest(const KeptPartDigest&) = delete;
  KeptPartDigest& operator=(const KeptPartDigest&) = delete;

  // Waits for the helper and closes its file, then reads the file anew
  // from `end` to its end (the caller has finished writing it and closed
  // its own handle) and sets `digest` to the FileDigest of the whole file.
  // False, leaving `digest` as it was, when the file is shorter than `end`
  // or cannot be opened, or a read or the digest failed. Call once; the
  // file is closed when it returns.
  bool Finish(FileDigest* digest);

 private:
  void DigestKeptPart();

  Files& files_;
  const std::string path_;
  std::unique_ptr<File> file_;  // the helper's
  const int64_t from_;
  const int64_t end_;
  FileDigester digester_;
  bool kept_part_read_ = false;  // written by the helper, read once joined
  std::atomic<bool> stopping_{false};
  std::thread helper_;
};

}  // namespace tarvolen

#endif  // TARVOLEN_VERIFY_KEPT_PART_DIGEST_H_
