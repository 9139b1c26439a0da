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
// After each flush point the compressor starts again from the last
// `dictionary` bytes of input before it (at most 32768; 0: from nothing),
// as a preset dictionary, which keeps nearly all of the compression of one
// unbroken stream.
struct FlushPointRule {
  uint32_t bits = 14;  // about 16 KiB apart
  size_t min_size = 4 << 10;
  size_t max_size = 64 << 10;
  size_t dictionary = 32 << 10;
};

// The length of the first piece of `data` (all of it when no boundary
// comes before its end or max_size). Any thread.
size_t NextFlushPoint(const unsigned char* data, size_t size,
                      const FlushPointRule& rule = {});

// Compresses `size` bytes into one zlib stream (the header and check
// value compress2 gives at `level`), with a full flush (Z_FULL_FLUSH:
// byte-aligned, nothing after it refers back past it) after each piece of
// `rule`; each piece is then compressed from the rule's dictionary and its
// own bytes alone. So a change inside one piece changes the compressed
// bytes of that piece and of the pieces that begin less than `dictionary`
// bytes after the change, and the stream's final check value; the rest
// stay byte for byte. Every inflater reads the result. Returns false (and
// `out` unspecified) when zlib fails or memory runs out. Any thread.
bool DeflateWithFlushPoints(const unsigned char* input, size_t size, int level,
                            std::vector<unsigned char>* out,
                            const FlushPointRule& rule = {});

}  // namespace tarvolen

#endif  // TARVOLEN_ARCHIVE_FLUSH_POINT_DEFLATE_H_
