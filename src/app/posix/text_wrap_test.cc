#include "app/posix/text_wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvolen {
namespace {

// One unit per byte, so widths read as byte counts.
int Bytes(const std::string& text) { return static_cast<int>(text.size()); }

struct WrapCase {
  const char* text;
  int width;
  std::vector<std::string> lines;
};

TEST(TextWrapTest, BreaksAtBlanksThenInsideTooLongWords) {
  const WrapCase cases[] = {
      {"", 10, {""}},
      {"fits exactly", 12, {"fits exactly"}},
      {"one two three", 7, {"one two", "three"}},
      {"one two three", 6, {"one", "two", "three"}},
      // Blanks at a break go; blanks that start the text stay.
      {"  lead  and   gap", 7, {"  lead", "and", "gap"}},
      {"word    ", 4, {"word"}},
      // A word wider than the line is cut where it overflows.
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"ab abcdefgh", 4, {"ab", "abcd", "efgh"}},
      // Line ends always break, empty paragraphs stay.
      {"one\ntwo\r\n\nthree", 20, {"one", "two", "", "three"}},
      // A line takes one character even when nothing fits.
      {"abc", 0, {"a", "b", "c"}},
  };
  for (const WrapCase& c : cases) {
    EXPECT_EQ(WrapText(c.text, c.width, Bytes), c.lines)
        << '"' << c.text << "\" in " << c.width;
  }
}

TEST(TextWrapTest, NeverSplitsAUtf8SequenceButTakesStrayBytesOneByOne) {
  // "é" is two bytes in UTF-8; 0xE9 alone is "é" in the 8-bit code page.
  EXPECT_EQ(WrapText("\xC3\xA9\xC3\xA9\xC3\xA9", 3, Bytes),
            (std::vector<std::string>{"\xC3\xA9", "\xC3\xA9", "\xC3\xA9"}));
  EXPECT_EQ(WrapText("\xE9\xE9\xE9", 2, Bytes),
            (std::vector<std::string>{"\xE9\xE9", "\xE9"}));
  // A lead byte without its continuation is a byte of its own.
  EXPECT_EQ(WrapText("\xC3"
                     "a\xC3",
                     1, Bytes),
            (std::vector<std::string>{"\xC3", "a", "\xC3"}));
}

TEST(TextWrapTest, ALongOneWordNoticeKeepsEveryCharacter) {
  std::string notice;
  for (int i = 0; i < 900; ++i) notice += static_cast<char>('a' + i % 26);
  std::vector<std::string> lines = WrapText(notice, 64, Bytes);
  std::string joined;
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 64u);
    joined += line;
  }
  EXPECT_EQ(joined, notice);
  EXPECT_EQ(lines.size(), 15u);
}

}  // namespace
}  // namespace tarvolen
