#include "net/byte_range.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvolen {
namespace {

using Kind = RangeAnswer::Kind;

// The last offset is first + length - 1, so 2048 bytes from 1048 end at 1048 + 2048 - 1 = 3095.
TEST(RangeRequestLineTest, NamesTheFirstAndLastByteInclusive) {
  // The shortest range, one byte, names the same offset twice.
  EXPECT_EQ(RangeRequestLine({0, 1}), "Range: bytes=0-0\r\n");
  EXPECT_EQ(RangeRequestLine({1048, 2048}), "Range: bytes=1048-3095\r\n");
}

// The distance compared with the gap runs from the end() of one range to the `first` of the next.
// {0, 10} ends at 10, so {11, 5} is 1 away: it stays apart at gap 0 and joins at gap 1. The joined
// length is 16, not 15, because the skipped byte 10 is now fetched too.
TEST(CoalesceRangesTest, JoinsRangesCloserThanTheGap) {
  struct Case {
    std::vector<ByteRange> ranges;
    int64_t gap;
    std::vector<ByteRange> joined;
  };
  // In the last row the distances are 10, 1 and 70. Only the middle one is within the gap of 1, so
  // {20, 5} and {26, 4} become 20 up to 30, and the ranges on both sides stay as they were.
  const Case cases[] = {
      {{}, 0, {}},
      {{{0, 10}}, 0, {{0, 10}}},
      {{{0, 10}, {10, 5}}, 0, {{0, 15}}},           // adjacent
      {{{0, 10}, {11, 5}}, 0, {{0, 10}, {11, 5}}},  // one byte apart
      {{{0, 10}, {11, 5}}, 1, {{0, 16}}},
      {{{0, 10}, {20, 5}, {26, 4}, {100, 1}}, 1, {{0, 10}, {20, 10}, {100, 1}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CoalesceRanges(c.ranges, c.gap), c.joined);
  }
}

TEST(ParseRangeAnswerTest, TakesOnlyExactlyTheRangeAsked) {
  const ByteRange asked{100, 50};  // bytes 100-149 of 5000
  struct Case {
    const char* headers;
    Kind kind;
    int64_t length;
    bool chunked;
    const char* reason;
  };
  const Case cases[] = {
      // What nginx sends.
      {"HTTP/1.1 206 Partial Content\nContent-Length: 50\n"
       "Content-Range: bytes 100-149/5000\n\n",
       Kind::kPartial, 50, false, ""},
      // Any letter case, blanks around the parts, no Content-Length.
      {"http/1.0 206\ncontent-range:  BYTES 100 - 149 / 5000 \n\n",
       Kind::kPartial, 50, false, ""},
      {"HTTP/1.1 206 Partial Content\nTransfer-Encoding: chunked\n"
       "Content-Range: bytes 100-149/5000\n\n",
       Kind::kPartial, 50, true, ""},
      // Range ignored: the whole file.
      {"HTTP/1.1 200 OK\nContent-Length: 5000\n\n", Kind::kWhole, 5000, false,
       ""},
      {"HTTP/1.1 200 OK\n\n", Kind::kWhole, -1, false, ""},
      {"HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n", Kind::kWhole, -1,
       true, ""},
      // Refusals.
      {"HTTP/1.1 416 Range Not Satisfiable\n\n", Kind::kRefused, -1, false,
       "answered 416"},
      {"HTTP/1.1 404 Not Found\n\n", Kind::kRefused, -1, false, "answered 404"},
      {"garbage\n\n", Kind::kRefused, -1, false, "sent no HTTP status line"},
      {"HTTP/1.1 2x6 Partial\n\n", Kind::kRefused, -1, false,
       "sent no HTTP status line"},
      // A status is exactly three digits, then a blank or the line's end.
      {"HTTP/1.1 2060 Partial Content\nContent-Length: 50\n"
       "Content-Range: bytes 100-149/5000\n\n",
       Kind::kRefused, -1, false, "sent no HTTP status line"},
      {"HTTP/1.1 2000 OK\nContent-Length: 5000\n\n", Kind::kRefused, -1, false,
       "sent no HTTP status line"},
      {"HTTP/1.1 206x\nContent-Range: bytes 100-149/5000\n\n", Kind::kRefused,
       -1, false, "sent no HTTP status line"},
      {"HTTP/1.1 206\tPartial Content\nContent-Range: bytes 100-149/5000\n\n",
       Kind::kPartial, 50, false, ""},
      {"HTTP/1.1 206 Partial Content\nContent-Length: 50\n\n", Kind::kRefused,
       -1, false, "sent 206 without Content-Range"},
      {"HTTP/1.1 206 Partial Content\nContent-Range: bytes 100-149/*\n\n",
       Kind::kRefused, -1, false, "sent a bad Content-Range"},
      {"HTTP/1.1 206 Partial Content\nContent-Range: bytes 100-149\n\n",
       Kind::kRefused, -1, false, "sent a bad Content-Range"},
      {"HTTP/1.1 206 Partial Content\nContent-Range: items 100-149/5000\n\n",
       Kind::kRefused, -1, false, "sent a bad Content-Range"},
      {"HTTP/1.1 206 Partial Content\nContent-Range: bytes -100-149/5000\n\n",
       Kind::kRefused, -1, false, "sent a bad Content-Range"},
      {"HTTP/1.1 206 Partial Content\nContent-Range: bytes 100-149/5000\n"
       "Content-Range: bytes 100-149/5000\n\n",
       Kind::kRefused, -1, false, "sent a bad Content-Range"},
      {"HTTP/1.1 206 Partial Content\nContent-Range: bytes 0-49/5000\n\n",
       Kind::kRefused, -1, false,
       "sent bytes 0-49/5000 for bytes 100-149/5000"},
      {"HTTP/1.1 206 Partial Content\nContent-Range: bytes 100-148/5000\n\n",
       Kind::kRefused, -1, false,
       "sent bytes 100-148/5000 for bytes 100-149/5000"},
      {"HTTP/1.1 206 Partial Content\nContent-Range: bytes 100-149/5001\n\n",
       Kind::kRefused, -1, false,
       "sent bytes 100-149/5001 for bytes 100-149/5000"},
      {"HTTP/1.1 206 Partial Content\nContent-Length: 49\n"
       "Content-Range: bytes 100-149/5000\n\n",
       Kind::kRefused, -1, false, "sent 49 bytes for bytes 100-149/5000"},
      {"HTTP/1.1 206 Partial Content\nContent-Length: 50\nContent-Length: 50\n"
       "Content-Range: bytes 100-149/5000\n\n",
       Kind::kRefused, -1, false, "sent a bad Content-Length"},
      {"HTTP/1.1 206 Partial Content\nContent-Length: +50\n"
       "Content-Range: bytes 100-149/5000\n\n",
       Kind::kRefused, -1, false, "sent a bad Content-Length"},
      {"HTTP/1.1 206 Partial Content\n"
       "Content-Type: multipart/byteranges; boundary=x\n"
       "Content-Range: bytes 100-149/5000\n\n",
       Kind::kRefused, -1, false, "sent a multipart answer to one range"},
      {"HTTP/1.1 206 Partial Content\nTransfer-Encoding: gzip, chunked\n"
       "Content-Range: bytes 100-149/5000\n\n",
       Kind::kRefused, -1, false, "sent transfer coding gzip"},
      {"HTTP/1.1 200 OK\nTransfer-Encoding: deflate\n\n", Kind::kRefused, -1,
       false, "sent transfer coding deflate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    const RangeAnswer answer = ParseRangeAnswer(c.headers, asked, 5000);
    EXPECT_EQ(answer.kind, c.kind);
    EXPECT_EQ(answer.reason, c.reason);
    if (c.kind != Kind::kRefused) {
      EXPECT_EQ(answer.length, c.length);
      EXPECT_EQ(answer.chunked, c.chunked);
    }
  }
}

// Of a file whose size is not known, any size the answer states that holds
// the range will do; the answer must still state one.
TEST(ParseRangeAnswerTest, OfAFileOfUnknownSizeTakesAnyStatedSizeThatHoldsIt) {
  const ByteRange asked{0, 24};
  struct Case {
    const char* content_range;
    const char* reason;  // empty: taken
  };
  const Case cases[] = {
      {"bytes 0-23/24", ""},
      {"bytes 0-23/8388608", ""},
      {"bytes 0-23/23", "sent bytes 0-23/23 for bytes 0-23"},
      {"bytes 0-23/0", "sent bytes 0-23/0 for bytes 0-23"},
      {"bytes 0-23/*", "sent a bad Content-Range"},
      {"bytes 1-24/100", "sent bytes 1-24/100 for bytes 0-23"},
      {"bytes 0-22/100", "sent bytes 0-22/100 for bytes 0-23"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_range);
    const std::string headers = std::string("HTTP/1.1 206 Partial Content\n") +
                                "Content-Range: " + c.content_range + "\n\n";
    const RangeAnswer answer = ParseRangeAnswer(headers.c_str(), asked, -1);
    EXPECT_EQ(answer.kind, *c.reason == '\0' ? Kind::kPartial : Kind::kRefused);
    EXPECT_EQ(answer.reason, c.reason);
  }
}

}  // namespace
}  // namespace tarvolen
