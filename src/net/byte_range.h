#ifndef TARVOLEN_NET_BYTE_RANGE_H_
#define TARVOLEN_NET_BYTE_RANGE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace tarvolen {

// A run of bytes of a file: `length` (above 0) bytes from offset `first`.
struct ByteRange {
  int64_t first = 0;
  int64_t length = 0;

  int64_t end() const { return first + length; }
  bool operator==(const ByteRange&) const = default;
};

// Joins ranges that touch or lie at most `largest_gap` bytes apart into one,
// so that a gap that costs less than a request is fetched with its
// neighbours. `ranges` must ascend and not overlap; the result does too.
std::vector<ByteRange> CoalesceRanges(const std::vector<ByteRange>& ranges,
                                      int64_t largest_gap);

// The request header line asking for `range`: "Range: bytes=F-L\r\n" with
// the first and last offsets, both inclusive.
std::string RangeRequestLine(const ByteRange& range);

// What a response's header text says to a request for one range.
struct RangeAnswer {
  enum class Kind {
    kPartial,  // 206 with exactly the range asked: `length` bytes follow
    kWhole,    // 200: the server ignored Range and sends the whole file
    kRefused,  // anything else; `reason` says why
  };
  Kind kind = Kind::kRefused;
  // The body's size: the range's length for kPartial; for kWhole the
  // Content-Length, or -1 when there is none.
  int64_t length = -1;
  // The body comes in the chunked coding.
  bool chunked = false;
  // For kRefused: what was wrong, for a problem line ("answered 416",
  // "sent bytes 0-99/5000 for bytes 100-199/5000").
  std::string reason;
};

// Reads a header text as ParseResponseHeaders takes it, the answer to a
// request for `asked` of a file of `file_size` bytes (below 0: of a size
// not known, which the answer must state and which must hold `asked`). A
// 206 is taken only with one "Content-Range: bytes F-L/S" (any case, blanks
// as HTTP allows) naming exactly `asked` and `file_size`, no multipart
// body, and a
// Content-Length, when given, equal to the range's length. A 200 is kWhole;
// a body in a transfer coding other than chunked is refused either way.
RangeAnswer ParseRangeAnswer(const char* text, const ByteRange& asked,
                             int64_t file_size);

}  // namespace tarvolen

#endif  // TARVOLEN_NET_BYTE_RANGE_H_
