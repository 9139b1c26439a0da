/*
 * Drops header bytes and copies the rest into one buffer, which goes to TakeBlock each time it
 * holds a complete block. A partial block survives between Put calls, so pieces may have any size.
 */
#include "net/whole_block_sink.h"

#include <algorithm>
#include <cstring>

#include "archive/checksum.h"

namespace tarvolen {

void WholeBlockSink::Put(int64_t offset, const char* data, size_t size) {
  while (size > 0) {
    if (offset < kChecksumHeaderSize) {
      const size_t skip = static_cast<size_t>(
          std::min<int64_t>(kChecksumHeaderSize - offset, size));
      offset += skip;
      data += skip;
      size -= skip;
      continue;
    }
    const int64_t block = (offset - kChecksumHeaderSize) / kPayloadBlockSize;
    const size_t at =
        static_cast<size_t>((offset - kChecksumHeaderSize) % kPayloadBlockSize);
    // Bytes continue the gathered block only at exactly filled_; a gap, a repeat or another block
    // discards what was gathered.
    if (block != block_ || at != filled_) {  // a new block starts
      block_ = block;
      filled_ = 0;
      if (at != 0) return;  // never: ranges start at block starts
    }
    // For a 2148-byte payload in 1024-byte blocks, block 2 has 100 bytes left and completes at
    // 100.
    const int64_t left = payload_size_ - block * kPayloadBlockSize;
    if (left <= 0) return;  // past the payload's end
    const size_t block_size =
        static_cast<size_t>(std::min<int64_t>(left, kPayloadBlockSize));
    const size_t take = std::min(size, block_size - filled_);
    std::memcpy(buffer_ + filled_, data, take);
    filled_ += take;
    offset += static_cast<int64_t>(take);
    data += take;
    size -= take;
    if (filled_ == block_size) {
      TakeBlock(block, buffer_, block_size);
      block_ = -1;
      filled_ = 0;
    }
  }
}

}  // namespace tarvolen
