#ifndef TARVOLEN_NET_RANGE_FETCH_H_
#define TARVOLEN_NET_RANGE_FETCH_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/byte_range.h"

namespace tarvolen {

struct FetchContext;
struct ServerEntry;

// Where the bytes of a range fetch go. Worker thread only.
class RangeSink {
 public:
  virtual ~RangeSink() = default;
  // `size` bytes of the file from `offset` on.
  virtual void Put(int64_t offset, const char* data, size_t size) = 0;
};

// How FetchRanges ended.
enum class RangeResult {
  kFetched,  // every range came as asked
  kWhole,    // the server ignored Range: the whole file went to the sink
  kFailed,   // a problem line says why; the sink may hold part of it
};

// What FetchRanges fetches: `ranges` (ascending, not overlapping) of the
// file `local_name` of `file_size` bytes, `to_fetch` bytes in all (the
// sum of the ranges' lengths, the progress bar's 100 %).
struct RangePlan {
  const char* display_name;
  const char* local_name;
  int64_t file_size;
  std::vector<ByteRange> ranges;
  int64_t to_fetch;
};

// One range per request, never several (multipart/byteranges): each
// request stays a GET of the classic size, where a Range line of a few
// dozen ranges would pass the 1023 characters a request may have, and no
// multipart body has to be parsed and checked part by part; what a request
// costs besides its bytes is one connection (bench/range_bench.sh), and
// runs of missing blocks close together are joined before they are asked
// for.
//
// Fetches the ranges of `plan` from `server` in order, one GET of the
// server's path prefix + local name with a Range line each (the classic
// request otherwise; with `objects` in the context, asked as AskForFile
// asks, and by name for the remaining ranges once the server has no
// object), handing every body byte to `sink` at its offset in the
// file, and adding it to `fetched` and to the reporter's download line.
// Shows the status line "Patching <display name> from <host>" first; the
// progress bar follows the bytes received over `to_fetch`.
//
// A 200 answer means the server ignored Range: its body is handed to the
// sink from offset 0 as a whole download, and kWhole is returned once it
// has come with exactly `file_size` bytes. Fails (kFailed) at the first
// range that does not come as asked: an answer ParseRangeAnswer refuses is
// the problem line "Warning: <host> <reason> for <local name>"; a body that
// ends early or breaks off is "Warning: Download of <local name> from
// <host> ended after <received> of <length> bytes" (or the receive message
// of FetchFile), one longer than asked "Warning: Download of <local name>
// from <host> is longer than <length> bytes". A connection or request that
// fails is reported as FetchFile reports it. Checks nothing of the bytes
// themselves. Worker thread only.
RangeResult FetchRanges(const FetchContext& context, const RangePlan& plan,
                        const ServerEntry& server, RangeSink& sink,
                        int64_t* fetched);

}  // namespace tarvolen

#endif  // TARVOLEN_NET_RANGE_FETCH_H_
