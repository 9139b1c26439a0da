#ifndef TARVOLEN_ARCHIVE_FLUSH_POINT_DEFLATE_H_
#define TARVOLEN_ARCHIVE_FLUSH_POINT_DEFLATE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvolen {

// Where a zlib stream is cut into independent pieces: at content-defined
// boundaries of its input, so that the same bytes are cut the same way
// wherever they stand. A boundary follows a byte where the top `bits` bits
// of a gear hash over the last 32 bytes are zero (one in 2^bits bytes),
// but no piece is shorter than `min_size` nor longer than `max_size`.
struct FlushPointRule {
  uint32_t bits = 14;  // about 16 KiB apart
  size_t min_size = 4 << 10;
  size_t max_size = 64 << 10;
};

// The length of the first piece of `data` (all of it when no boundary
// comes before its end or max_size). Any thread.
size_t NextFlushPoint(const unsigned char* data, size_t size,
                      const FlushPointRule& rule = {});

// Compresses `size` bytes into one zlib stream as compress2 at `level`
// does, but with a full flush (Z_FULL_FLUSH: the byte-aligned end of every
// reference back) after each piece of `rule`: what follows a flush point
// depends only on the input after it, so a change in one piece changes
// only that piece's compressed bytes (and the stream's final check value).
// Every inflater reads the result. Returns false (and `out` unspecified)
// when zlib fails or memory runs out. Any thread.
bool DeflateWithFlushPoints(const unsigned char* input, size_t size, int level,
                            std::vector<unsigned char>* out,
                            const FlushPointRule& rule = {});

}  // namespace tarvolen

#endif  // TARVOLEN_ARCHIVE_FLUSH_POINT_DEFLATE_H_
