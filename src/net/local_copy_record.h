#ifndef TARVOLEN_NET_LOCAL_COPY_RECORD_H_
#define TARVOLEN_NET_LOCAL_COPY_RECORD_H_

#include <functional>

namespace tarvolen {

// What a fetch asks, besides its own checks, about a local copy that may be
// current: whether it is known to be verified already, so that it need not
// be read again, and what it tells once the local copy is kept as current.
// Worker thread only.
class LocalCopyRecord {
 public:
  virtual ~LocalCopyRecord() = default;

  // Whether the local copy of `local_name`, which begins with the
  // `check_size` bytes `check_bytes`, is one that passed every check
  // before and has not changed since. True keeps it without reading it.
  virtual bool KnownVerified(const char* local_name, const char* check_bytes,
                             int check_size) = 0;

  // Told that the local copy of `local_name`, which begins with
  // `check_bytes`, was kept as current instead of being downloaded.
  virtual void Kept(const char* local_name, const char* check_bytes,
                    int check_size) = 0;
};

// Whether the local copy of `local_name`, which begins with the
// `check_size` bytes `check_bytes`, is kept as current: unread when
// `record` knows it verified, else when `verify` says it is current. A copy
// kept is told to `record`. Null `record`: `verify` alone decides. Every
// way a fetch finds a local copy current goes through here, so that the
// record knows each copy that was kept, whichever way found it.
bool KeepIfCurrent(LocalCopyRecord* record, const char* local_name,
                   const char* check_bytes, int check_size,
                   const std::function<bool()>& verify);

}  // namespace tarvolen

#endif  // TARVOLEN_NET_LOCAL_COPY_RECORD_H_
