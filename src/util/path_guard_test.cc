/*
 * Runs tables of paths and components through the checks of path_guard, setting refused forms
 * beside near misses that must pass. Rows with more than one fault fix the order in which
 * FindPathFault reports them. The last test fixes the escapes of PrintablePath, which the fault
 * test also uses to show a failing row.
 */
#include "util/path_guard.h"

#include <gtest/gtest.h>

namespace tarvolen {
namespace {

TEST(PathGuardTest, EmptyAbsoluteAndParentPathsAreRefused) {
  // Only a component that is exactly ".." refuses a path, so "..x", "x.." and "a/..." pass. The
  // same holds for drives: "a:/x" is absolute, while "1:x" counts as inside because a digit is no
  // drive letter.
  struct Case {
    const char* path;
    bool inside;
  } cases[] = {
      {"../x", false},    {"..\\x", false},        {"/x", false},
      {"\\x", false},     {"C:\\x", false},        {"C:x", false},
      {"z:", false},      {"a\\..\\..\\x", false}, {"a/../x", false},
      {"a\\b/..", false}, {"..", false},           {"a/..\\x", false},
      {"x", true},        {"dir\\file", true},     {"dir/file.bin", true},
      {"..x", true},      {"x..", true},           {"a/...", true},
      {"a/..b/c", true},  {"./x", true},           {"1:x", true},
      {"a:/x", false},    {"", false},             {"a//b", true},
      {"a/", true},       {".", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StaysInGameFolder(c.path), c.inside) << c.path;
}

TEST(PathGuardTest, FaultsOfNamesAWindowsFolderCannotHold) {
  // Several rows have two faults, and moving a check in FindPathFault breaks them: "..\\nul" is
  // outside before it is a device, "nul\x01" is unprintable first, "nul:" has its colon reported,
  // and "nul." is a device before it is a part ending in a dot.
  struct Case {
    const char* path;
    PathFault fault;
  } cases[] = {
      {"x", PathFault::kNone},
      {"sub\\file.dat", PathFault::kNone},
      {"./x", PathFault::kNone},
      {"a//b", PathFault::kNone},
      {"my file.txt", PathFault::kNone},
      {" leading", PathFault::kNone},
      {".hidden", PathFault::kNone},
      {"~$%&'()+,;=@[]^_`{}!#", PathFault::kNone},
      {"../x", PathFault::kOutside},
      {"C:x", PathFault::kOutside},
      {"..\\nul", PathFault::kOutside},
      {"a\nb", PathFault::kNotPrintable},
      {"\x7f", PathFault::kNotPrintable},
      {"\xc3\x9c", PathFault::kNotPrintable},
      {"nul\x01", PathFault::kNotPrintable},
      {"1:x", PathFault::kColon},
      {"ab::$DATA", PathFault::kColon},
      {"nul:", PathFault::kColon},
      {"NUL", PathFault::kDeviceName},
      {"sub/com1/x", PathFault::kDeviceName},
      {"lpt9.x.y", PathFault::kDeviceName},
      {"nul.", PathFault::kDeviceName},
      {"x.", PathFault::kDotOrBlank},
      {"x ", PathFault::kDotOrBlank},
      {"a./b", PathFault::kDotOrBlank},
      {"a/...", PathFault::kDotOrBlank},
      {"x..", PathFault::kDotOrBlank},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindPathFault(c.path), c.fault) << PrintablePath(c.path);
  }
}

TEST(PathGuardTest, DeviceNamesInEveryForm) {
  // The text before the first dot decides, less its trailing blanks: "con.a.b" gives "con", but
  // ".nul" gives nothing. "COM10" is one character too long, and "COM0" lies below the range of
  // digits.
  struct Case {
    const char* component;
    bool device;
  } cases[] = {
      {"CON", true},       {"con", true},       {"Prn", true},
      {"aUx", true},       {"NUL", true},       {"COM1", true},
      {"com9", true},      {"LPT1", true},      {"lpt9", true},
      {"CONIN$", true},    {"conout$", true},   {"nul.txt", true},
      {"con.a.b", true},   {"aux  .h", true},   {"COM5 ", true},
      {"nul.", true},      {"COM0", false},     {"LPT0", false},
      {"COM10", false},    {"com", false},      {"console", false},
      {"nul_file", false}, {"xnul", false},     {".nul", false},
      {"conin", false},    {"conout$$", false}, {"auxiliary.txt", false},
      {"", false},         {"com\xb9", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDeviceName(c.component), c.device) << c.component;
  }
}

TEST(PathGuardTest, PrintablePathEscapesControlAndHighBytes) {
  EXPECT_EQ(PrintablePath("plain name/x.txt"), "plain name/x.txt");
  EXPECT_EQ(PrintablePath("a\nb\x1b[0m\x7f\xc3\x9c"),
            "a\\x0ab\\x1b[0m\\x7f\\xc3\\x9c");
  // The explicit length carries the NUL in; a plain literal would end there and give just "a".
  EXPECT_EQ(PrintablePath(std::string_view("a\0b", 3)), "a\\x00b");
}

}  // namespace
}  // namespace tarvolen
