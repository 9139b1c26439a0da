/*
 * Compresses a buffer into one zlib stream with full flushes at points chosen from the input's
 * content. DeflateWithFlushPoints writes the two header bytes, then takes one piece at a time from
 * NextFlushPoint, primes the compressor with the input just before it and deflates it into a
 * growing buffer. The Adler-32 of the uncompressed input closes the stream. The gear table decides
 * the cuts, so a change to the table or the rule changes the output bytes.
 */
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
constexpr size_t kAdlerStep = 1 << 30;
constexpr int kWindowBits = 15;
constexpr size_t kWindowSize = size_t{1} << kWindowBits;
constexpr int kMemLevel = 8;  // zlib's default, as compress2 takes

// The two header bytes of a zlib stream (RFC 1950) as deflate writes them
// for `level`: a 32 KiB window, no dictionary, the level's FLEVEL.
uint32_t ZlibHeader(int level) {
  uint32_t flevel = 2;  // the default level, 6
  if (level == Z_DEFAULT_COMPRESSION) level = 6;
  if (level < 2) {
    flevel = 0;
  } else if (level < 6) {
    flevel = 1;
  } else if (level > 6) {
    flevel = 3;
  }
  // Level 9 gives 0x7800 | 0xC0 = 0x78C0, which leaves 5 modulo 31; adding 26 gives 0x78DA, a
  // multiple of 31 as RFC 1950 requires.
  uint32_t header =
      ((Z_DEFLATED + ((kWindowBits - 8) << 4)) << 8) | (flevel << 6);
  return header + 31 - header % 31;
}

}  // namespace

size_t NextFlushPoint(const unsigned char* data, size_t size,
                      const FlushPointRule& rule) {
  const size_t end = size < rule.max_size ? size : rule.max_size;
  uint32_t hash = 0;
  // bits must be 1 to 32, since a shift by 32 is undefined.
  const uint32_t shift = 32 - rule.bits;
  for (size_t i = 0; i < end; ++i) {
    // The shift pushes a byte's word out after 32 steps, so once 32 bytes are hashed the value no
    // longer depends on where the piece began.
    hash = (hash << 1) + kGear[data[i]];
    if (i + 1 >= rule.min_size && (hash >> shift) == 0) return i + 1;
  }
  return end;
}

bool DeflateWithFlushPoints(const unsigned char* input, size_t size, int level,
                            std::vector<unsigned char>* out,
                            const FlushPointRule& rule) {
  // A raw deflate stream inside a zlib header and check value written here:
  // only raw streams take a dictionary after a flush.
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, -kWindowBits, kMemLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return false;
  }
  const size_t dictionary =
      rule.dictionary < kWindowSize ? rule.dictionary : kWindowSize;
  bool ok = true;
  try {
    out->assign(kOutputPiece, 0);
    const uint32_t header = ZlibHeader(level);
    (*out)[0] = static_cast<unsigned char>(header >> 8);
    (*out)[1] = static_cast<unsigned char>(header & 0xff);
    size_t written = 2;
    size_t at = 0;
    for (;;) {
      const size_t piece = NextFlushPoint(input + at, size - at, rule);
      // Empty input gives one empty last piece, so a complete stream still comes out.
      const bool last = at + piece == size;
      if (at > 0 && dictionary > 0) {
        // At position 20000 with a 32768-byte dictionary, only 20000 bytes are there to take. An
        // inflater has these bytes in its window already, so it needs no dictionary of its own.
        const size_t length = at < dictionary ? at : dictionary;
        if (deflateSetDictionary(&stream, input + at - length,
                                 static_cast<uInt>(length)) != Z_OK) {
          ok = false;
          break;
        }
      }
      stream.next_in = const_cast<Bytef*>(input + at);
      stream.avail_in = static_cast<uInt>(piece);
      at += piece;
      const int flush = last ? Z_FINISH : Z_FULL_FLUSH;
      int result;
      do {
        // zlib asks for more than six free output bytes when flushing, or it may repeat the flush
        // marker; this leaves at least 32 KiB.
        if (out->size() - written < kOutputPiece / 2) {
          out->resize(out->size() + kOutputPiece);
        }
        // Set again on each round because resize may move the buffer.
        stream.next_out = out->data() + written;
        stream.avail_out = static_cast<uInt>(out->size() - written);
        result = deflate(&stream, flush);
        written = out->size() - stream.avail_out;
        if (result == Z_STREAM_ERROR) {
          ok = false;
          break;
        }
        // A flush is done when the output did not fill up.
      } while (last ? result != Z_STREAM_END : stream.avail_out == 0);
      if (!ok || last) break;
    }
    if (ok) {
      uLong check = adler32(0L, Z_NULL, 0);
      for (size_t done = 0; done < size;) {
        const size_t step = size - done < kAdlerStep ? size - done : kAdlerStep;
        check = adler32(check, input + done, static_cast<uInt>(step));
        done += step;
      }
      out->resize(written + 4);
      for (int i = 0; i < 4; ++i) {
        (*out)[written + i] =
            static_cast<unsigned char>((check >> (24 - 8 * i)) & 0xff);
      }
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  // Reached on every path after a successful init, so zlib's state is released even when memory
  // runs out.
  deflateEnd(&stream);
  return ok;
}

}  // namespace tarvolen
