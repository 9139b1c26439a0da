/*
 * Runs TerminalText over a table of inputs and expected results, pairing controls that must be
 * escaped with close neighbours that must pass unchanged.
 */
#include "app/posix/terminal_text.h"

#include <string>

#include <gtest/gtest.h>

namespace tarvolen {
namespace {

TEST(TerminalTextTest, ShowsControlCharactersAsTheirBytes) {
  struct Case {
    // A text with a zero byte needs an explicit length, or it would end at that byte. Literals are
    // split after some escapes because \x takes every hex digit that follows: "\x7fd" would be a
    // single escape.
    std::string text;
    std::string shown;
  } cases[] = {
      {"", ""},
      {"Downloading core from 127.0.0.1", "Downloading core from 127.0.0.1"},
      {"line one\nline two\tend", "line one\nline two\tend"},
      {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {"a\rb\bc\x7f"
       "d",
       "a\\x0db\\x08c\\x7fd"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"\x9b"
       "31m",
       "\\x9b31m"},  // 8-bit CSI
      {"\xc2\x9b"
       "31m",
       "\\xc2\\x9b31m"},           // CSI as UTF-8
      {"\xc2\x85", "\\xc2\\x85"},  // NEL as UTF-8
      {"\xc3\x9c"
       "bersicht",
       "\xc3\x9c"
       "bersicht"},                                      // U with diaeresis
      {"\xc2\xa0\xe2\x82\xac", "\xc2\xa0\xe2\x82\xac"},  // no-break space, euro
      {"caf\xe9", "caf\xe9"},                            // Latin-1 letter
      {"\xc2", "\xc2"},                                  // cut sequence
      {"back\\slash", "back\\slash"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalText(c.text), c.shown) << c.shown;
  }
}

}  // namespace
}  // namespace tarvolen
