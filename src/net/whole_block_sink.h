#ifndef TARVOLEN_NET_WHOLE_BLOCK_SINK_H_
#define TARVOLEN_NET_WHOLE_BLOCK_SINK_H_

#include <cstddef>
#include <cstdint>

#include "archive/payload_cipher.h"
#include "net/range_fetch.h"

namespace tarvolen {

// Fetched bytes of an archive file, gathered into whole payload blocks:
// each block (kPayloadBlockSize bytes after the 24-byte checksum header,
// the last one what is left of a payload of `payload_size` bytes) goes to
// TakeBlock once all its bytes came, in the order they came. The header's
// bytes are dropped, and so is a block whose bytes do not come from its
// start on in one run (ranges start at block starts). Worker thread only.
class WholeBlockSink : public RangeSink {
 public:
  explicit WholeBlockSink(int64_t payload_size) : payload_size_(payload_size) {}

  void Put(int64_t offset, const char* data, size_t size) final;

 protected:
  // Block `block`, its `size` bytes as stored (encrypted) in `data`.
  virtual void TakeBlock(int64_t block, const char* data, size_t size) = 0;

 private:
  const int64_t payload_size_;
  int64_t block_ = -1;
  size_t filled_ = 0;
  char buffer_[kPayloadBlockSize];
};

}  // namespace tarvolen

#endif  // TARVOLEN_NET_WHOLE_BLOCK_SINK_H_
