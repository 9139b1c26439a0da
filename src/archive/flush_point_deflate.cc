#include "archive/flush_point_deflate.h"

#include <zlib.h>

#include <array>
#include <new>

namespace tarvolen {

namespace {

// 256 fixed pseudo-random words (splitmix64), one per byte value.
constexpr std::array<uint32_t, 256> MakeGearTable() {
  std::array<uint32_t, 256> table{};
  uint64_t state = 0x7a72766f6c656e31ull;
  for (uint32_t& word : table) {
    state += 0x9e3779b97f4a7c15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    word = static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
  }
  return table;
}

constexpr std::array<uint32_t, 256> kGear = MakeGearTable();

constexpr size_t kOutputPiece = 64 << 10;

}  // namespace

size_t NextFlushPoint(const unsigned char* data, size_t size,
                      const FlushPointRule& rule) {
  const size_t end = size < rule.max_size ? size : rule.max_size;
  uint32_t hash = 0;
  const uint32_t shift = 32 - rule.bits;
  for (size_t i = 0; i < end; ++i) {
    hash = (hash << 1) + kGear[data[i]];
    if (i + 1 >= rule.min_size && (hash >> shift) == 0) return i + 1;
  }
  return end;
}

bool DeflateWithFlushPoints(const unsigned char* input, size_t size, int level,
                            std::vector<unsigned char>* out,
                            const FlushPointRule& rule) {
  z_stream stream{};
  if (deflateInit(&stream, level) != Z_OK) return false;
  bool ok = true;
  try {
    out->clear();
    out->resize(kOutputPiece);
    size_t written = 0;
    size_t at = 0;
    for (;;) {
      const size_t piece = NextFlushPoint(input + at, size - at, rule);
      const bool last = at + piece == size;
      stream.next_in = const_cast<Bytef*>(input + at);
      stream.avail_in = static_cast<uInt>(piece);
      at += piece;
      const int flush = last ? Z_FINISH : Z_FULL_FLUSH;
      int result;
      do {
        if (out->size() - written < kOutputPiece / 2) {
          out->resize(out->size() + kOutputPiece);
        }
        stream.next_out = out->data() + written;
        stream.avail_out = static_cast<uInt>(out->size() - written);
        result = deflate(&stream, flush);
        written = out->size() - stream.avail_out;
        if (result == Z_STREAM_ERROR) {
          ok = false;
          break;
        }
        // Done with a flush when the output did not fill up.
      } while (last ? result != Z_STREAM_END : stream.avail_out == 0);
      if (!ok || last) break;
    }
    out->resize(written);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  deflateEnd(&stream);
  return ok;
}

}  // namespace tarvolen
