#ifndef TARVOLEN_APP_INDEX_IN_PARTS_H_
#define TARVOLEN_APP_INDEX_IN_PARTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "app/archive_patch.h"
#include "delta/segment_finder.h"

namespace tarvolen {

struct IndexTop;
struct ManifestFile;

// Blocks of the new archive that FetchIndexInParts fetched to make index
// records from, written at their places in the archive's temporary file
// ("TMP" + local name): the patch takes them from there.
struct PrefetchedBlocks {
  // The temporary file's size before any of them was written (what an
  // earlier run left there), or -1 when none was written.
  int64_t kept_size = -1;
  std::vector<int64_t> blocks;  // in order
  int64_t fetched = 0;          // body bytes received for them
  // The segments found in the old archive, and where: their records were
  // made from the bytes there. Only once the index put together is the one
  // listed (FetchIndexInParts true).
  std::vector<SegmentPlace> in_old;
};

// Writes `text` as the index file `index_name`, as a download is written:
// through its temporary file, which no planted link leads astray, moved
// into place only when it matches `line`. False, leaving nothing, when it
// does not.
bool KeepIndexText(const PatchJob& job, const ManifestFile& line,
                   const std::string& index_name, const std::string& text);

// Fetches the top level of the version 2 index `index_name` of `job`'s
// archive (`archive_size` bytes) with a Range request, from the servers in
// failover order (limit 5), into `first`, which is made the size of the
// whole file `line` lists. True when `line` is of a version 2 index of
// that archive's size and a top level came that ParseIndexTop reads into
// `top` with that archive size; `whole` tells whether the server that sent
// it ignored Range, so that `first` holds the whole file it sent (which
// nothing has checked). The top level itself is checked by nothing but its
// syntax: what it says must be judged by what it leads to. Worker thread
// only.
bool FetchIndexTop(const PatchJob& job, const ManifestFile& line,
                   const std::string& index_name, int64_t archive_size,
                   IndexTop* top, std::string* first, bool* whole);

// Puts the version 2 index `index_name` of `job`'s archive (`archive_size`
// bytes) together in the game folder, through its temporary file, from
// its top level (FetchIndexTop) and, for each segment: the
// sums of the blocks an old copy holds, where the segment stands in what
// an earlier run left in the archive's temporary file (at its place) or
// in the old archive (anywhere: FindSegments); else its records, fetched
// with Range requests of the index, when either copy holds its first or
// last block; else the sums of its blocks, fetched with Range requests of
// the archive into `prefetched` (which the patch needs anyway). True when
// the file so written is the one `line` lists. False, leaving no index,
// when the line is not of a version 2 index of that archive, the parts do
// not come, or a segment does not match its record (the caller then
// fetches the index whole); blocks fetched stay in `prefetched`, to be
// checked against whatever index is had in the end. Worker thread only.
bool FetchIndexInParts(const PatchJob& job, const ManifestFile& line,
                       const std::string& index_name, int64_t archive_size,
                       PrefetchedBlocks* prefetched);

}  // namespace tarvolen

#endif  // TARVOLEN_APP_INDEX_IN_PARTS_H_
