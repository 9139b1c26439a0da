#ifndef TARVOLEN_VERIFY_DOWNLOAD_CHECK_H_
#define TARVOLEN_VERIFY_DOWNLOAD_CHECK_H_

#include <cstdint>

namespace tarvolen {

struct FileDigest;

// What FetchFile asks, besides an archive's own checksum, before it trusts a
// file: whether a body may grow any further, whether the local copy may be
// kept as current, and whether a finished download may replace it. Every
// refusal has been reported as a "Warning: " problem line that names the
// file; FetchFile then treats the file as it treats a bad checksum. Worker
// thread only.
class DownloadCheck {
 public:
  // Which copy of a file is being judged.
  enum class Copy { kLocal, kDownloaded };

  virtual ~DownloadCheck() = default;

  // Whether a body of `local_name` that has reached `size` bytes may go on.
  // False ends the fetch as failed.
  virtual bool AllowsSize(const char* local_name, int64_t size) = 0;

  // The size `local_name` must have, or -1 when the check knows none. A
  // response that announces another is not the file.
  virtual int64_t KnownSize(const char* /*local_name*/) { return -1; }

  // Whether the complete file at `path` is what `local_name` must hold.
  // For the local copy, false means it is downloaded again instead of being
  // kept; for a download, false means it is deleted and the fetch fails.
  // `digest`, when given, is the SHA-256 and size of the file at `path`,
  // computed as it was received (a download only); without it, whatever
  // the check needs of the file is read from `path`.
  virtual bool Accepts(const char* local_name, const char* path, Copy copy,
                       const FileDigest* digest) = 0;
};

}  // namespace tarvolen

#endif  // TARVOLEN_VERIFY_DOWNLOAD_CHECK_H_
