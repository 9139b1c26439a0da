/*
 * Checks three command line functions against tables of literal lines and the results expected of
 * them. CommandLineTail must give back the text behind the program name unchanged,
 * SplitCommandLine must cut a line into arguments, and JoinArguments must quote arguments so that
 * a split restores them. The round trip test ties the last two together, so their quoting rules
 * have to change together.
 */
#include "platform/command_line.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvolen {
namespace {

TEST(CommandLineTailTest, KeepsEverythingAfterTheProgramAndItsBlanks) {
  struct Case {
    const char* command_line;
    const char* tail;
  } cases[] = {
      {"launcher.exe -window", "-window"},
      {"launcher.exe   -window  ", "-window  "},  // trailing blanks stay
      {"launcher.exe", ""},
      {"launcher.exe   ", ""},
      {"\"C:\\Program Files\\Game\\launcher.exe\" -a  b",
       "-a  b"},                                      // quoted name with blanks
      {"\"C:\\Game Dir\\launcher.exe\"", ""},
      {"C:\\Game\" \"Dir\\launcher.exe x", "x"},      // quotes inside the name
      {"launcher.exe\t\r\n-x \"a b\"", "-x \"a b\""},  // control characters
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommandLineTail(c.command_line), c.tail) << c.command_line;
  }
}

TEST(SplitCommandLineTest, FollowsTheMicrosoftRuntimeRules) {
  using Args = std::vector<std::string>;
  struct Case {
    const char* command_line;
    // An empty list means no argument at all, while {"prog", ""} holds a real but empty one, which
    // only a pair of quotes can produce.
    Args arguments;
  } cases[] = {
      {"ostrelc.exe -launcher=Lch-TS-20081214  -ref=abc",
       {"ostrelc.exe", "-launcher=Lch-TS-20081214", "-ref=abc"}},
      {"\"C:\\Game Dir\\ostrelc.exe\" -a", {"C:\\Game Dir\\ostrelc.exe", "-a"}},
      {"prog \"a b\" c", {"prog", "a b", "c"}},
      {"prog a\\\\b", {"prog", "a\\\\b"}},          // no quote: kept
      {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},     // 2n: n and a group
      {"prog a\\\"b", {"prog", "a\"b"}},             // 2n+1: n and a quote
      {"prog \"a\"\"b\"", {"prog", "a\"b"}},         // "" inside quotes
      {"prog \"\"", {"prog", ""}},
      {"  -launcher=Lch-TS-20081214 -x", {"-launcher=Lch-TS-20081214", "-x"}},
      {"prog\\\\x\"y z\" a", {"prog\\\\xy z", "a"}},  // program: no escapes
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitCommandLine(c.command_line), c.arguments) << c.command_line;
  }
}

TEST(JoinArgumentsTest, SplittingAJoinedLineGivesTheArgumentsBack) {
  std::vector<std::string> tricky = {
      "plain", "", "two words", "tab\there", "quote\"inside", "trail\\",
      "back\\\\slashes\\\"quote", "\\\\server\\share", "\"", "a\\\\\"b", "\\"};
  for (const std::string& argument : tricky) {
    // The argument stands before another one so that bad quoting shows: a closing quote escaped by
    // a trailing backslash would draw "next" into the same argument.
    std::vector<std::string> arguments = {"prog", argument, "next"};
    std::string joined = JoinArguments({argument, "next"});
    EXPECT_EQ(SplitCommandLine("prog " + joined), arguments) << joined;
  }
  EXPECT_EQ(JoinArguments({"-window", "-x"}), "-window -x");
  // Without its pair of quotes the empty argument would vanish when the line is split.
  EXPECT_EQ(JoinArguments({"a b", ""}), "\"a b\" \"\"");
  EXPECT_EQ(JoinArguments({}), "");
}

}  // namespace
}  // namespace tarvolen
