#ifndef TARVOLEN_DELTA_SEGMENT_FINDER_H_
#define TARVOLEN_DELTA_SEGMENT_FINDER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "delta/index_assembly.h"
#include "delta/payload_reader.h"

namespace tarvolen {

// Where FindSegments looks for a segment in its source.
enum class SegmentSearch {
  // At the segment's own place only: for what a download of the same
  // archive left behind.
  kAtPlace,
  // Also moved by any number of bytes: for an older archive, whose
  // entries move when an entry before them changes size.
  kAnywhere,
};

// A segment taken from a source: its plaintext is the source's bytes from
// payload offset `at` on.
struct SegmentPlace {
  size_t segment = 0;
  int64_t at = 0;

  bool operator==(const SegmentPlace&) const = default;
};

// Looks for the segments of `assembly` that are not known yet in the
// plaintext payload `source` reads (an open PayloadReader), and offers
// each one it finds whole: the sums of the source's blocks at that place,
// which the assembly takes only when they match the segment's record.
// Sets `seen[s]` (one per segment) for every segment one of whose ends,
// its first or its last block, the source holds where it was looked for
// (weak checksum and strong hash agree): a segment it may hold in part,
// whose records are worth fetching.
//
// Each segment is tried at its own place first. Then, with kAnywhere, the
// bytes of the source that no segment found covers are searched at every
// byte offset for the first and last blocks of the segments still missing
// (a rolling weak checksum, a table of those blocks, the strong hash for a
// window whose weak checksum is one of them); a segment found so is
// followed by the segments after it at the same move, each tried at one
// place, and the search goes on after the last one taken (so a run of
// moved segments costs one read of each). A short last block of the
// archive is looked for at its place and at the end of the source only.
//
// `at_place` (empty, or one per segment) names the segments the source is
// known to hold at their own place, as the assembly took them already (the
// old archive's kept index vouches for them): their bytes count as covered
// and are not searched.
//
// With `taken`, every segment taken from the source is added to it, with
// the offset it was taken at, in the order taken.
//
// Reads each block of a segment taken once, and the bytes searched once;
// memory is a segment's bytes and a table of its size. A read error ends
// the search; what was found stays. One thread at a time.
void FindSegments(PayloadReader& source, SegmentSearch search,
                  IndexAssembly& assembly, std::vector<bool>* seen,
                  const std::vector<bool>& at_place = {},
                  std::vector<SegmentPlace>* taken = nullptr);

// Per block of an archive of `blocks` payload blocks: the source offset of
// its plaintext, as the segments `taken` (from one source) have it, or -1.
std::vector<int64_t> BlockSources(const std::vector<SegmentPlace>& taken,
                                  size_t blocks);

}  // namespace tarvolen

#endif  // TARVOLEN_DELTA_SEGMENT_FINDER_H_
