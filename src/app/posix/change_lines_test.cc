#include "app/posix/change_lines.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/view.h"

namespace tarvolen {
namespace {

// What `lines` wrote to `file` so far.
std::string Written(FILE* file) {
  std::fflush(file);
  std::string text(static_cast<size_t>(std::ftell(file)), '\0');
  std::rewind(file);
  text.resize(std::fread(text.data(), 1, text.size(), file));
  std::fseek(file, 0, SEEK_END);
  return text;
}

TEST(ChangeLinesTest, TheDownloadLineIsWrittenAtMostEveryFiveSeconds) {
  // Where the millisecond counter starts: the second start wraps it.
  for (uint32_t start : {0u, 0xFFFFF000u}) {
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ChangeLines lines(file);
    const struct {
      uint32_t at_ms;
      const char* text;
    } kCalls[] = {
        {0, "a"},    {100, "b"},   {4999, "c"},  {5000, "d"},
        {9999, "e"}, {12000, "f"}, {12001, "g"}, {17000, "h"},
    };
    for (const auto& call : kCalls) {
      lines.Download(call.text, start + call.at_ms);
    }
    // Other changes go on as before in between.
    lines.Text(kControlStatus, "Downloading core from 127.0.0.1");
    lines.Progress(40);
    lines.Download("i", start + 17001);
    EXPECT_EQ(Written(file),
              "download: a\ndownload: d\ndownload: f\ndownload: h\n"
              "status: Downloading core from 127.0.0.1\nprogress: 40%\n")
        << start;
    std::fclose(file);
  }
}

// A text reaches the lines as one line, its line ends as blanks and its
// other control characters shown, never as they are.
TEST(ChangeLinesTest, EveryTextIsOneLineWithoutControlCharacters) {
  struct Case {
    const char* text;
    const char* line;
  } cases[] = {
      {"Downloading core", "status: Downloading core\n"},
      {"two\r\nlines", "status: two  lines\n"},
      {"\x1b[1A\x1b[2Kstatus: forged",
       "status: \\x1b[1A\\x1b[2Kstatus: forged\n"},
      {"bell\a", "status: bell\\x07\n"},
      {"\xc3\x9c"
       "bersicht\ttab",
       "status: \xc3\x9c"
       "bersicht\ttab\n"},
  };
  for (const Case& c : cases) {
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ChangeLines lines(out);
    lines.Text(kControlStatus, c.text);
    EXPECT_EQ(Written(out), c.line) << c.line;
    std::fclose(out);
  }
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ChangeLines lines(out);
  lines.Notice("\x1b]0;title\x07");
  lines.Text(kControlProblem1 + 1, "Fatal: Unable to extract file: a\x1b[31m");
  EXPECT_EQ(Written(out),
            "notice: \\x1b]0;title\\x07\n"
            "problem 2: Fatal: Unable to extract file: a\\x1b[31m\n");
  std::fclose(out);
}

}  // namespace
}  // namespace tarvolen
