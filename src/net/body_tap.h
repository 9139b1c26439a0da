#ifndef TARVOLEN_NET_BODY_TAP_H_
#define TARVOLEN_NET_BODY_TAP_H_

#include <cstddef>
#include <cstdint>

namespace tarvolen {

// Shown the body of every download of one fetch as it arrives (see
// FetchContext::body_tap), from its first byte on, beside the temporary file
// it goes into. A fetch that tries several times shows each body anew.
// Every call comes from the worker, and the receive waits for it: a tap
// may hold a piece back only until its own work makes room for it.
class BodyTap {
 public:
  virtual ~BodyTap() = default;

  // A body begins that is the whole file; `size`: its Content-Length, or
  // -1 when it has none (chunked).
  virtual void BodyBegins(int64_t size) = 0;
  // Its next `size` bytes.
  virtual void BodyArrives(const char* data, size_t size) = 0;
  // It ended. `passed`: it came whole and passed every check, so the fetch
  // moves it into place; otherwise it is given up.
  virtual void BodyEnds(bool passed) = 0;
};

}  // namespace tarvolen

#endif  // TARVOLEN_NET_BODY_TAP_H_
