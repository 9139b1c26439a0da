#ifndef TARVOLEN_DELTA_INDEX_ASSEMBLY_H_
#define TARVOLEN_DELTA_INDEX_ASSEMBLY_H_

#include <cstddef>
#include <cstdint>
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

// A version 2 index file put together from its top level (fetched), the
// records of the segments an old archive holds (computed from it), and the
// records of the other segments (fetched with Range requests). Each
// segment's records are taken only when they match its segment record;
// the caller checks the whole text against the manifest's line before it
// trusts it. One thread at a time.
class IndexAssembly {
 public:
  // `top_text` holds at least the top level of `top` (as ParseIndexTop
  // read it from the same bytes).
  IndexAssembly(IndexTop top, std::string_view top_text);

  const IndexTop& top() const { return top_; }
  bool known(size_t s) const { return known_[s]; }
  size_t known_segments() const { return known_segments_; }
  bool complete() const { return known_segments_ == known_.size(); }
  // Whether Put was given a whole segment that did not match its record:
  // the server's index is not the one the top level describes.
  bool refused() const { return refused_; }

  // Takes `sums` (segment_size(s) of them) as the records of segment `s`
  // when they match its segment record and it is not known yet. True when
  // taken.
  bool Offer(size_t s, const BlockSums* sums);

  // Offers, for every segment, the sums `old` holds at its blocks' places:
  // the block sums of an old archive, in payload order. The sums of a
  // segment that `old` does not cover whole are not offered.
  void OfferAtPlace(const std::vector<BlockSums>& old);

  // The records of the segments not known, as parts of the index file;
  // parts of neighbouring segments are one.
  std::vector<IndexPart> MissingParts() const;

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
};

}  // namespace tarvolen

#endif  // TARVOLEN_DELTA_INDEX_ASSEMBLY_H_
