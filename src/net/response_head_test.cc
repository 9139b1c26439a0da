/*
 * Checks the parts that read a response head, each with a table of inputs and the results
 * expected. The reader's cases look at where it stops as well as at what it keeps, since a byte
 * taken too many would belong to the body. The line tests compare contents and, separately,
 * addresses, because callers may read on from a line into the text behind it. The remaining tests
 * cover header fields and transfer codings.
 */
#include "net/response_head.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvolen {
namespace {

using ::testing::ElementsAreArray;
using Step = HeadReader::Step;

struct Read {
  Step step;
  size_t taken;  // bytes taken before the reader stopped wanting more
  std::string text;
};

// Feeds `bytes` to a reader until it stops wanting more or they run out.
Read ReadHead(const std::string& bytes) {
  HeadReader reader;
  Step step = Step::kMore;
  size_t taken = 0;
  // Stops at the first kEnded or kBad, after which Take must not be called. Empty input gives
  // kMore with nothing taken.
  while (step == Step::kMore && taken < bytes.size()) {
    step = reader.Take(bytes[taken++]);
  }
  return {step, taken, reader.text()};
}

TEST(HeadReaderTest, KeepsTheHeadUpToItsFirstEmptyLine) {
  // 2046 characters and two line feeds make 2048, so the head ends with the last character that
  // fits.
  const std::string full_text = std::string(kMaxHeadText - 2, 'x') + "\n\n";
  const std::string over_text = std::string(kMaxHeadText, 'x');
  // CRs count as bytes taken but are not kept.
  const std::string crs_to_limit = "S\n" + std::string(kMaxHeadBytes - 3, '\r');
  struct Case {
    std::string bytes;
    Step step;
    size_t taken;
    std::string text;
  };
  // crs_to_limit has 2 + 65533 = 65535 bytes, one below kMaxHeadBytes, so the next byte decides: a
  // line feed is the second in a row and ends the head, while a carriage return uses up the limit
  // and gives kBad. A carriage return after over_text is harmless, as it is not kept and so skips
  // the check of the text's size.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\nA: b\n\nbody", Step::kEnded, 22,
       "HTTP/1.1 200 OK\nA: b\n\n"},
      {"HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody", Step::kEnded, 25,
       "HTTP/1.1 200 OK\nA: b\n\n"},
      {"S\r\nA: b\n\r\n", Step::kEnded, 10, "S\nA: b\n\n"},
      // A carriage return alone ends no line and breaks no empty one.
      {"S\rA\n\r\r\nB", Step::kEnded, 7, "SA\n\n"},
      {"\n\nS\n\n", Step::kEnded, 2, "\n\n"},
      // Cut short: the reader still waits for the empty line.
      {"HTTP/1.1 200 OK\r\nA: b\r\n", Step::kMore, 23,
       "HTTP/1.1 200 OK\nA: b\n"},
      {"S\n \n", Step::kMore, 4, "S\n \n"},
      // Over long: kMaxHeadText characters kept, then one more is too many.
      {full_text, Step::kEnded, kMaxHeadText, full_text},
      {over_text + "\n\n", Step::kBad, kMaxHeadText + 1, over_text},
      {over_text + "\r", Step::kMore, kMaxHeadText + 1, over_text},
      {crs_to_limit + "\n", Step::kEnded, kMaxHeadBytes, "S\n\n"},
      {crs_to_limit + "\r\n", Step::kBad, kMaxHeadBytes, "S\n"},
  };
  for (const Case& c : cases) {
    // Shortened because some inputs are thousands of bytes long.
    SCOPED_TRACE(c.bytes.substr(0, 40));
    const Read read = ReadHead(c.bytes);
    EXPECT_EQ(read.step, c.step);
    EXPECT_EQ(read.taken, c.taken);
    EXPECT_EQ(read.text, c.text);
  }
}

TEST(ResponseHeadTest, SplitsTheTextIntoLines) {
  struct Case {
    const char* text;
    std::vector<std::string_view> lines;
  };
  // A line feed closes a line and opens none: "\n" gives one empty line, and "" gives no line.
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"HTTP/1.1 200 OK", {"HTTP/1.1 200 OK"}},
      {"HTTP/1.1 200 OK\n", {"HTTP/1.1 200 OK"}},
      {"HTTP/1.1 200 OK\nA: 1\n\n", {"HTTP/1.1 200 OK", "A: 1", ""}},
      // Cut short: the last line counts without its line feed.
      {"HTTP/1.1 200 OK\nA: 1", {"HTTP/1.1 200 OK", "A: 1"}},
      {"\nHTTP/1.1 200 OK\n\n", {"", "HTTP/1.1 200 OK", ""}},
      {"S\n\nA: after the end\n", {"S", "", "A: after the end"}},
      // Repeated and colonless lines are kept as they come.
      {"S\nContent-Length: 5\nno colon\nContent-Length: 9\n\n",
       {"S", "Content-Length: 5", "no colon", "Content-Length: 9", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ResponseHead head(c.text);
    EXPECT_THAT(head.lines(), ElementsAreArray(c.lines));
    EXPECT_EQ(head.status_line(),
              c.lines.empty() ? std::string_view() : c.lines.front());
    // Copied into a vector because std::span has no equality operator.
    const std::vector<std::string_view> header_lines(
        head.header_lines().begin(), head.header_lines().end());
    // Without lines there is no status line to skip, and begin() + 1 would lie past the end.
    const std::vector<std::string_view> after_status(
        c.lines.begin() + (c.lines.empty() ? 0 : 1), c.lines.end());
    EXPECT_EQ(header_lines, after_status);
  }
}

// The classic reader takes words across line ends from a line's data().
TEST(ResponseHeadTest, LinesAreViewsIntoTheText) {
  // The value stands on the line after its name, the case in which a reader has to go on past the
  // end of a line.
  const char text[] = "HTTP/1.1 200 OK\nContent-Length:\n42\n";
  const ResponseHead head(text);
  ASSERT_EQ(head.lines().size(), 3u);
  EXPECT_EQ(head.lines()[0].data(), text);
  // The status line's 15 characters and its line feed put the second line at 16. Comparing
  // pointers shows that the line was not copied.
  EXPECT_EQ(head.lines()[1].data(), text + 16);
  // Reads up to the text's NUL, not to the end of the view.
  EXPECT_STREQ(head.lines()[1].data(), "Content-Length:\n42\n");
}

TEST(FieldOfTest, SplitsAtTheFirstColonAndTrims) {
  struct Case {
    std::string_view line;
    std::optional<std::pair<std::string_view, std::string_view>> field;
  };
  // A colon is enough to make a field, even with nothing on either side of it; a line without one
  // gives none.
  const Case cases[] = {
      {"Content-Length: 50", {{"Content-Length", "50"}}},
      {"Content-Length:50", {{"Content-Length", "50"}}},
      {" \tContent-Length \t:  50 \t", {{"Content-Length", "50"}}},
      {"Location: http://host:80/x", {{"Location", "http://host:80/x"}}},
      {"X-Empty:", {{"X-Empty", ""}}},
      {":", {{"", ""}}},
      {"HTTP/1.1 200 OK", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<HeaderField> field = FieldOf(c.line);
    ASSERT_EQ(field.has_value(), c.field.has_value());
    // Both are empty or both are set here, so the reads below are valid.
    if (!field) continue;
    EXPECT_EQ(field->name, c.field->first);
    EXPECT_EQ(field->value, c.field->second);
  }
}

TEST(HeaderFieldTest, IsComparesTheWholeNameInAnyCase) {
  const HeaderField field{"content-LENGTH", "5"};
  EXPECT_TRUE(field.Is("Content-Length"));
  // A shorter or longer name fails on its size, so a common beginning does not count as a match.
  EXPECT_FALSE(field.Is("Content-Len"));
  EXPECT_FALSE(field.Is("Content-Lengths"));
  EXPECT_FALSE(field.Is("Content-Range"));
}

TEST(TransferCodingsTest, TheLastDecidesTheFramingTheFirstOtherIsKept) {
  struct Case {
    std::vector<std::string_view> named;
    bool chunked;
    std::string other;
  };
  // In {"chunked", "gzip"} the second coding turns the flag off again and is kept as the first
  // other one. In {"x-a", "x-b", "chunked"}, "x-b" finds `other` filled and is dropped.
  const Case cases[] = {
      {{}, false, ""},
      {{"chunked"}, true, ""},
      {{"CHUNKED"}, true, ""},
      {{"chunkedx"}, false, "chunkedx"},
      {{"gzip", "chunked"}, true, "gzip"},
      {{"chunked", "gzip"}, false, "gzip"},
      {{"x-a", "x-b", "chunked"}, true, "x-a"},
      {{"chunked", "chunked"}, true, ""},
  };
  for (const Case& c : cases) {
    // New for each case, as Add builds on what earlier calls left.
    TransferCodings codings;
    for (std::string_view coding : c.named) codings.Add(coding);
    EXPECT_EQ(codings.chunked, c.chunked) << testing::PrintToString(c.named);
    EXPECT_EQ(codings.other, c.other) << testing::PrintToString(c.named);
  }
}

}  // namespace
}  // namespace tarvolen
