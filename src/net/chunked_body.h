#ifndef TARVOLEN_NET_CHUNKED_BODY_H_
#define TARVOLEN_NET_CHUNKED_BODY_H_

#include <cstdint>

namespace tarvolen {

// Where a body in the HTTP/1.1 "chunked" transfer coding stands between two
// pieces of received bytes. Starts before the first chunk's size line.
struct ChunkedBody {
  enum class Phase {
    kSize,       // hexadecimal digits of a chunk size
    kExtension,  // ";..." after the size, up to the line end
    kSizeLf,     // after the CR that ends a size line
    kData,       // `remaining` data bytes of the chunk
    kDataCr,     // the line end after a chunk's data
    kDataLf,     // after the CR that follows a chunk's data
    kDone,       // the last (zero-size) chunk has been seen
    kMalformed,
  };
  Phase phase = Phase::kSize;
  int line_bytes = 0;     // bytes read of the current size line
  int64_t remaining = 0;  // chunk size, then data bytes still to come
};

// The longest chunk-size line, its extension and line end included.
inline constexpr int kLongestChunkSizeLine = 4096;

// Decodes `size` received bytes in place: the data bytes among them are moved
// to the front of `buffer`, in order. Returns how many there are, or -1 when
// the framing is malformed. Data before a malformed spot are still given;
// the body then stays malformed and the next call gives -1. Line ends may be
// CR LF or a bare LF. A size line longer than kLongestChunkSizeLine bytes is
// malformed. Bytes after the last chunk are not data and are
// ignored; trailers are never read.
int DecodeChunked(ChunkedBody& body, char* buffer, int size);

}  // namespace tarvolen

#endif  // TARVOLEN_NET_CHUNKED_BODY_H_
