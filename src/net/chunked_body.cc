/*
 * Strips chunk framing from received bytes in the buffer they arrived in, one byte at a time for
 * framing and in blocks for data. All state between calls is in ChunkedBody, so a piece may end
 * anywhere, even inside a size or between CR and LF. The phase picks what the next byte may be,
 * and kDone and kMalformed are never left.
 */
#include "net/chunked_body.h"

#include <cstring>

namespace tarvolen {

namespace {

// Chunks larger than this (2^56 bytes) are taken as malformed framing.
constexpr int64_t kLargestChunk = int64_t{1} << 56;

// Gives 0 to 15, or -1 for any other character, which DecodeChunked takes as the end of the
// digits.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int DecodeChunked(ChunkedBody& body, char* buffer, int size) {
  using Phase = ChunkedBody::Phase;
  // `out` never passes `in`, so writing data to the front overwrites only bytes already read.
  int out = 0;
  int in = 0;
  // After a size line: the data of the chunk, or the end of the body.
  auto end_size_line = [&body] {
    body.phase = body.remaining == 0 ? Phase::kDone : Phase::kData;
  };
  while (in < size) {
    if (body.phase == Phase::kDone) return out;
    if (body.phase == Phase::kMalformed) return out > 0 ? out : -1;
    if (body.phase == Phase::kData) {
      // Compared in 64 bits, since a chunk may be larger than an int; the smaller of the two
      // always fits.
      int64_t available = size - in;
      int take = static_cast<int>(body.remaining < available ? body.remaining
                                                             : available);
      // Source and target can overlap when little framing has been dropped, which memcpy does not
      // allow.
      std::memmove(buffer + out, buffer + in, static_cast<size_t>(take));
      out += take;
      in += take;
      body.remaining -= take;
      if (body.remaining == 0) body.phase = Phase::kDataCr;
      continue;
    }
    char c = buffer[in++];
    // Data bytes are not counted. Byte 4096 of a size line is still accepted and byte 4097 is not.
    if ((body.phase == Phase::kSize || body.phase == Phase::kExtension ||
         body.phase == Phase::kSizeLf) &&
        ++body.line_bytes > kLongestChunkSizeLine) {
      body.phase = Phase::kMalformed;
      continue;
    }
    switch (body.phase) {
      case Phase::kSize: {
        int digit = HexValue(c);
        if (digit >= 0) {
          // Tested before the digit is added: a value below 2^56 grows to at most 2^60 - 1, so the
          // multiplication cannot overflow int64_t.
          if (body.remaining >= kLargestChunk) {
            body.phase = Phase::kMalformed;
          } else {
            body.remaining = body.remaining * 16 + digit;
          }
        } else if (body.line_bytes == 1) {  // no digit before it
          body.phase = Phase::kMalformed;
        } else if (c == ';') {
          body.phase = Phase::kExtension;
        } else if (c == '\r') {
          body.phase = Phase::kSizeLf;
        } else if (c == '\n') {
          end_size_line();
        } else {
          body.phase = Phase::kMalformed;
        }
        break;
      }
      case Phase::kExtension:
        // Everything up to the LF is skipped, a CR included.
        if (c == '\n') end_size_line();
        break;
      case Phase::kSizeLf:
        if (c == '\n') {
          end_size_line();
        } else {
          body.phase = Phase::kMalformed;
        }
        break;
      case Phase::kDataCr:
        if (c == '\r') {
          body.phase = Phase::kDataLf;
          break;
        }
        // A bare LF after the data is handled as the LF of a CR LF pair.
        [[fallthrough]];
      case Phase::kDataLf:
        if (c == '\n') {
          // The next size is built up digit by digit from `remaining`, so it and the line count
          // must start at 0.
          body.phase = Phase::kSize;
          body.line_bytes = 0;
          body.remaining = 0;
        } else {
          body.phase = Phase::kMalformed;
        }
        break;
      default:
        break;
    }
  }
  // The last byte of the piece may have broken the framing, after which the loop top is not
  // reached again. This also lets a call with size 0 report an already malformed body.
  return body.phase == Phase::kMalformed && out == 0 ? -1 : out;
}

}  // namespace tarvolen
