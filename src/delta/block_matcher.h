#ifndef TARVOLEN_DELTA_BLOCK_MATCHER_H_
#define TARVOLEN_DELTA_BLOCK_MATCHER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "delta/block_index.h"
#include "delta/rolling_checksum.h"
#include "platform/files.h"

namespace tarvolen {

// Where a block of the index was found: in which source, at which byte
// offset of that source's plaintext. `source` is -1 while it is not found.
struct BlockMatch {
  int source = -1;
  int64_t offset = 0;

  bool found() const { return source >= 0; }
};

// Finds the blocks of one index in streams of old plaintext (the payload of
// an older archive, of an interrupted download, ...): blocks whose bytes
// occur at any byte offset of a source, so moved data match too. A window
// is taken for a block when its weak checksum equals the block's and its
// strong hash confirms it; every block not yet found with those bytes is
// taken for it at once (repeated blocks). The first place found is kept: a
// block found in one source is not looked for again. Sources are scanned
// one after another into one result; a match never spans two sources.
//
// Full blocks are looked for without overlap, as rsync does: once a window
// of 1024 bytes at offset o is taken for a block, the next window looked at
// starts at o + 1024, so moved data cost one window per block. A full block
// whose bytes occur only at windows starting inside o + 1 .. o + 1023 of an
// already taken window is therefore not found (and is fetched); a window
// whose blocks were all found earlier, or that only the weak checksum
// matches, is not taken and the scan goes on at the next byte. Every match
// reported holds the block's bytes. The short last block has a window of
// its own that looks at every offset, taken windows included.
//
// Memory: about 60 bytes per index block besides the index, and 65 KiB of
// stream, however long the sources. A window costs a few nanoseconds when
// nothing matches; a strong hash is computed only for a window whose weak
// checksum is that of a block not yet found.
// One thread at a time; `index` must outlive the matcher.
class BlockMatcher {
 public:
  explicit BlockMatcher(const BlockIndex& index);
  BlockMatcher(const BlockMatcher&) = delete;
  BlockMatcher& operator=(const BlockMatcher&) = delete;

  // Starts source number `source` (0 or more, of the caller's choosing) at
  // its offset 0; ends a source still open.
  void BeginSource(int source);
  // The next bytes of the open source, in pieces of any size; every window
  // they complete is looked at before it returns. Ignored when no source
  // is open.
  void Feed(const unsigned char* data, size_t size);
  // Ends the open source, if any.
  void EndSource();

  // One per index block, in index order.
  const std::vector<BlockMatch>& matches() const { return matches_; }
  size_t found_blocks() const { return found_blocks_; }
  // The payload bytes of the index blocks not found (to be fetched).
  int64_t missing_bytes() const;

 private:
  // A window sliding over the open source.
  struct Window {
    size_t length = 0;
    int64_t start = 0;  // source offset of its first byte
    bool primed = false;
    RollingChecksum sum;
  };
  // The index blocks that share one weak checksum (full blocks only).
  struct Group {
    uint32_t weak = 0;
    uint32_t first = 0;  // into block_order_
    uint32_t count = 0;
    uint32_t unfound = 0;
  };

  void Process(Window* window, bool short_window);
  // Whether a block was taken for the full window at `offset`.
  bool CheckFull(uint32_t weak, const unsigned char* bytes, int64_t offset);
  void CheckShort(uint32_t weak, const unsigned char* bytes, int64_t offset);
  const Group* FindGroup(uint32_t weak) const;
  void Found(size_t block, int64_t offset);

  const BlockIndex& index_;
  std::vector<BlockMatch> matches_;
  size_t found_blocks_ = 0;

  // Full blocks by weak checksum: groups_ in a hash table, their members in
  // block_order_, and a bit table that rules out most windows at once.
  std::vector<uint32_t> block_order_;
  size_t unfound_full_ = 0;
  std::vector<Group> groups_;
  std::vector<uint32_t> table_;  // group number + 1, or 0 for free
  uint32_t table_mask_ = 0;
  std::vector<uint64_t> bits_;
  uint32_t bits_shift_ = 0;

  // The short last block, when the payload ends in one.
  bool has_short_block_ = false;
  size_t short_block_ = 0;

  // The open source: bytes [base_, base_ + buffer_.size()) of it.
  int source_ = -1;
  std::vector<unsigned char> buffer_;
  int64_t base_ = 0;
  Window full_;
  Window short_;
};

// Feeds the whole plaintext payload of the encrypted file at `path`, keyed
// by `update_name`, to `matcher` as source `source` (any file PayloadReader
// opens, a partial download too). False when it cannot be opened or read;
// what was fed before a read error stays matched.
bool ScanArchivePayload(Files& files, const char* path, const char* update_name,
                        int source, BlockMatcher* matcher);

}  // namespace tarvolen

#endif  // TARVOLEN_DELTA_BLOCK_MATCHER_H_
