/*
 * Runs coded bodies through DecodeChunked and compares the data, the malformed state and whether
 * the last chunk was seen. Each body is decoded twice, in one piece and byte by byte, and both
 * must give the same result. That makes every position a piece boundary, so state missing from
 * ChunkedBody would show up as a difference.
 */
#include "net/chunked_body.h"

#include <string>

#include <gtest/gtest.h>

namespace tarvolen {
namespace {

// What a whole body came to. A body that is merely broken off has both flags false.
struct Decoded {
  std::string data;
  bool malformed = false;
  bool done = false;
};

// Feeds `coded` in pieces of `piece` bytes.
Decoded Decode(const std::string& coded, size_t piece) {
  ChunkedBody body;
  Decoded result;
  for (size_t at = 0; at < coded.size(); at += piece) {
    // Decoding works in place, so each piece is a copy and `coded` stays intact. The last piece
    // may be shorter.
    std::string buffer = coded.substr(at, piece);
    int data =
        DecodeChunked(body, buffer.data(), static_cast<int>(buffer.size()));
    if (data < 0) {
      result.malformed = true;
      break;
    }
    // Only the first `data` bytes are decoded; behind them lie leftovers of the coded text.
    result.data += buffer.substr(0, static_cast<size_t>(data));
  }
  // Data before a malformed spot come first; the next call tells.
  char none = 0;
  // When data and broken framing share the last piece, the loop has seen only the data count. A
  // call with no bytes brings out the -1 and does not touch `none`.
  if (!result.malformed && DecodeChunked(body, &none, 0) < 0) {
    result.malformed = true;
  }
  result.done = body.phase == ChunkedBody::Phase::kDone;
  return result;
}

// In the longest size line, 4093 zeros, the digit 5, CR and LF make exactly 4096 bytes. Leading
// zeros keep the value at 0, so only the line bound is tested there.
TEST(ChunkedBodyTest, DecodesWholeAndByteByByte) {
  struct Case {
    const char* name;
    std::string coded;
    std::string data;
    bool done;
  } cases[] = {
      {"one chunk", "5\r\nhello\r\n0\r\n\r\n", "hello", true},
      {"bare line feeds", "5\nhello\n0\n\n", "hello", true},
      {"several chunks", "2\r\nab\r\n3\r\ncde\r\n0\r\n\r\n", "abcde", true},
      {"hex sizes in both cases",
       "a\r\n0123456789\r\nB\r\nabcdefghijk\r\n0\r\n", "0123456789abcdefghijk",
       true},
      {"extension skipped", "3;name=\"v\"\r\nabc\r\n0;x\r\n", "abc", true},
      {"line ends inside the data are data", "4\r\n\r\n\r\n\r\n0\r\n",
       "\r\n\r\n", true},
      {"bytes after the last chunk ignored", "1\r\nx\r\n0\r\n\r\nGARBAGE", "x",
       true},
      {"broken off in the data", "5\r\nhel", "hel", false},
      {"broken off before the last chunk", "1\r\nx\r\n", "x", false},
      {"size line of 4096 bytes with its line end",
       std::string(4093, '0') + "5\r\nhello\r\n0\r\n", "hello", true},
      {"extension up to 4096 bytes with its line feed",
       "5;" + std::string(4093, 'e') + "\nhello\n0\n", "hello", true},
      {"the bound is per size line",
       std::string(3000, '0') + "2\r\nab\r\n" + std::string(3000, '0') +
           "1\r\nc\r\n0\r\n",
       "abc", true},
  };
  for (const Case& c : cases) {
    for (size_t piece : {c.coded.size(), size_t{1}}) {
      Decoded got = Decode(c.coded, piece);
      EXPECT_FALSE(got.malformed) << c.name << ", pieces of " << piece;
      EXPECT_EQ(got.data, c.data) << c.name << ", pieces of " << piece;
      // Tells a finished body from a broken-off one, as neither counts as malformed.
      EXPECT_EQ(got.done, c.done) << c.name << ", pieces of " << piece;
    }
  }
}

// The long rows are one byte over the bound: 4094 zeros, "5", CR and LF make 4097. In the
// oversized number, 1 and 14 zeros reach 2^56, and the next digit is refused.
TEST(ChunkedBodyTest, MalformedFramingStaysMalformed) {
  struct Case {
    std::string coded;
    const char* data;  // what is given before the malformed spot
  } cases[] = {
      {"zz\r\n", ""},                  // no hexadecimal size
      {"\r\n", ""},                    // empty size line
      {" 5\r\nhello\r\n", ""},         // space before the size
      {"5 \r\nhello\r\n", ""},         // space after the size
      {"3\rXabc\r\n", ""},             // CR not followed by LF
      {"3\r\nabcX\r\n", "abc"},        // no line end after the data
      {"3\r\nabc\rX", "abc"},          // CR after the data without LF
      {"100000000000000000\r\n", ""},  // a size past 2^56
      // Size lines past 4096 bytes, their line end included.
      {std::string(4094, '0') + "5\r\nhello\r\n0\r\n", ""},
      {"5;" + std::string(4094, 'e') + "\nhello\n0\n", ""},
      {"1\r\nx\r\n" + std::string(5000, '0'), "x"},
      {"5;" + std::string(5000, '\r'), ""},
  };
  for (const Case& c : cases) {
    // Some rows run to thousands of bytes, so failure messages show only the first 40.
    const std::string shown = c.coded.substr(0, 40);
    for (size_t piece : {c.coded.size(), size_t{1}}) {
      Decoded got = Decode(c.coded, piece);
      EXPECT_TRUE(got.malformed) << shown << ", pieces of " << piece;
      EXPECT_EQ(got.data, c.data) << shown << ", pieces of " << piece;
    }
  }
  // A well-formed chunk after the bad byte must not revive the same body.
  ChunkedBody body;
  std::string bad = "x";
  ASSERT_EQ(DecodeChunked(body, bad.data(), 1), -1);
  std::string good = "1\r\na\r\n";
  EXPECT_EQ(DecodeChunked(body, good.data(), static_cast<int>(good.size())),
            -1);
}

}  // namespace
}  // namespace tarvolen
