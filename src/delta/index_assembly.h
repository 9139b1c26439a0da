#ifndef TARVOLEN_DELTA_INDEX_ASSEMBLY_H_
#define TARVOLEN_DELTA_INDEX_ASSEMBLY_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "delta/block_index.h"
#include "delta/segmented_index.h"

namespace tarvolen {

// A part of an index file: `length` bytes from byte `offset`.
struct IndexPart {
  int64_t offset = 0;
  int64_t length = 0;

  bool operator==(const IndexPart&) const = default;
};

// `count` payload blocks of an archive from block `first` on.
struct BlockRun {
  int64_t first = 0;
  int64_t count = 0;

  bool operator==(const BlockRun&) const = default;
};

// A version 2 index file put together from its top level (fetched), the
// records of the segments an old archive holds (computed from it), the
// records of the segments it holds in part (fetched with Range requests of
// the index), and those of the segments it holds nothing of (made from
// their blocks, fetched with Range requests of the archive, which the
// patch needs anyway). Each segment's records are taken only when they
// match its segment record; the caller checks the whole text against the
// manifest's line before it trusts it, or any block it fetched for it.
// One thread at a time.
class IndexAssembly {
 public:
  // `top_text` holds at least the top level of `top` (as ParseIndexTop
  // read it from the same bytes).
  IndexAssembly(IndexTop top, std::string_view top_text);

  const IndexTop& top() const { return top_; }
  bool known(size_t s) const { return known_[s]; }
  size_t known_segments() const { return known_segments_; }
  bool complete() const { return known_segments_ == known_.size(); }
  // Whether Put was given a whole segment that did not match its record,
  // or PutBlock the blocks of one whose sums do not: the server's index or
  // archive is not the one the top level describes.
  bool refused() const { return refused_; }
  bool from_blocks(size_t s) const { return by_blocks_.count(s) != 0; }

  // Takes `sums` (segment_size(s) of them) as the records of segment `s`
  // when they match its segment record and it is not known yet. True when
  // taken.
  bool Offer(size_t s, const BlockSums* sums);

  // Offers, for every segment, the sums `old` holds at its blocks' places:
  // the block sums of an old archive, in payload order. The sums of a
  // segment that `old` does not cover whole are not offered. Returns, per
  // segment, whether it was taken so: the old archive holds it at its place.
  std::vector<bool> OfferAtPlace(const std::vector<BlockSums>& old);

  // Has the records of segment `s` (not known) made from its blocks in
  // place of fetching them: MissingParts leaves it out from now on and
  // MissingBlocks names its blocks.
  void MakeFromBlocks(size_t s);

  // The records of the segments not known nor made from blocks, as parts
  // of the index file; parts of neighbouring segments are one.
  std::vector<IndexPart> MissingParts() const;

  // The blocks of the segments made from blocks that PutBlock has not
  // had yet, in order; runs that meet are one.
  std::vector<BlockRun> MissingBlocks() const;

  // The plaintext of payload block `block` (`size` bytes, its size) of a
  // segment made from blocks: its sums are kept, and once the segment has
  // all its blocks they are offered as its records (refused() when they
  // do not match). True when the block was kept; a block of another
  // segment, of another size or put before is dropped (false).
  bool PutBlock(int64_t block, const unsigned char* plain, size_t size);

  // Fetched bytes of the file at `offset`: the records of the segments
  // they cover whole and that match (ParseSegmentRecords) are taken; bytes
  // outside the records, or of segments they do not cover whole, are
  // dropped. Pieces of a segment may come in several calls, in order. A
  // whole segment that does not match is dropped and sets refused().
  void Put(int64_t offset, const char* data, size_t size);

  // The whole file, once complete().
  const std::string& text() const { return text_; }

 private:
  IndexTop top_;
  std::string text_;
  std::vector<bool> known_;
  size_t known_segments_ = 0;
  bool refused_ = false;
  // The segment being filled by Put, and its bytes so far.
  int64_t filling_ = -1;
  std::string pending_;
  // The segments made from blocks and not known yet: the sums of the
  // blocks PutBlock had, and which those are.
  struct FromBlocks {
    std::vector<BlockSums> sums;
    std::vector<bool> had;
    size_t count = 0;
  };
  std::map<size_t, FromBlocks> by_blocks_;
};

}  // namespace tarvolen

#endif  // TARVOLEN_DELTA_INDEX_ASSEMBLY_H_
