#include "app/posix/change_lines.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/view.h"

namespace tarvolen {
namespace {

// Everything written to `out` so far.
std::string Written(FILE* out) {
  std::string written;
  std::rewind(out);
  int c;
  while ((c = std::fgetc(out)) != EOF) written.push_back(static_cast<char>(c));
  return written;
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
