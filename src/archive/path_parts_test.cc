/*
 * Tests the splitting of Windows paths through a table of short inputs, then the cutting of long
 * ones and the lower-casing of the parts. The table's inputs are all under 260 characters, so full
 * must equal the input there. The capacity cases go past the limits of the file name, the
 * extension and the full text.
 */
#include "archive/path_parts.h"

#include <string>

#include <gtest/gtest.h>

namespace tarvolen {
namespace {

// The near misses matter here: "1:core" has no drive because 1 is not a letter, "win32/core.bin"
// has no directory, and the dot in "a.b\c" belongs to the directory because the extension search
// stops at the separator.
TEST(PathPartsTest, Split) {
  struct Case {
    std::string path;
    std::string drive, directory, file_name, extension;
  } cases[] = {
      {"", "", "", "", ""},
      {"x", "", "", "x", ""},
      {".", "", "", ".", ""},
      {"C:", "C:", "", "", ""},
      {"C:\\Games\\Data\\core.bin", "C:", "\\Games\\Data", "core", ".bin"},
      {"D:core.bin", "D:", "", "core", ".bin"},
      {"1:core", "", "", "1:core", ""},
      {"Data\\Core.bin", "", "Data", "Core", ".bin"},
      {"win32/core.bin", "", "", "win32/core", ".bin"},
      {"a.b\\c", "", "a.b", "c", ""},
      {"data\\.hidden", "", "data", "", ".hidden"},
      {"data\\", "", "data", "", ""},
      {".hidden", "", "", ".hidden", ""},
      {".a.b", "", "", ".a", ".b"},
      {"\\x", "", "", "\\x", ""},
      {"\\dir\\x", "", "\\dir", "x", ""},
      {"a\\b\\c.d.e", "", "a\\b", "c.d", ".e"},
      {"C:\\x", "C:", "", "\\x", ""},
  };
  for (const Case& c : cases) {
    PathParts parts = SplitPath(c.path.c_str());
    EXPECT_EQ(parts.drive, c.drive) << c.path;
    EXPECT_EQ(parts.directory, c.directory) << c.path;
    EXPECT_EQ(parts.file_name, c.file_name) << c.path;
    EXPECT_EQ(parts.extension, c.extension) << c.path;
    EXPECT_EQ(parts.full, c.path) << c.path;
  }
  // A null path must come back as empty parts.
  EXPECT_EQ(SplitPath(nullptr).full, "");
}

TEST(PathPartsTest, PartsAreCutToTheirCapacities) {
  const std::string x300(300, 'x');
  PathParts plain = SplitPath(x300.c_str());
  EXPECT_EQ(plain.file_name, std::string(255, 'x'));
  EXPECT_EQ(plain.full, std::string(260, 'x'));

  // The remainder is cut to 260 before it is split: 258 characters follow
  // the separator, of which a file name after a "\" keeps 256.
  PathParts after_separator = SplitPath(("d\\" + x300).c_str());
  EXPECT_EQ(after_separator.directory, "d");
  EXPECT_EQ(after_separator.file_name, std::string(256, 'x'));

  // The separator and extension lie beyond the cut.
  PathParts long_directory = SplitPath((x300 + "\\f.e").c_str());
  EXPECT_EQ(long_directory.directory, "");
  EXPECT_EQ(long_directory.file_name, std::string(255, 'x'));
  EXPECT_EQ(long_directory.extension, "");

  // Of 302 characters 260 are kept; from the dot on that is 259, cut again to 256: the dot and 255
  // letters.
  PathParts long_extension = SplitPath(("f." + x300).c_str());
  EXPECT_EQ(long_extension.file_name, "f");
  EXPECT_EQ(long_extension.extension, "." + std::string(255, 'x'));
}

TEST(PathPartsTest, LowerFoldsOnlyAsciiLetters) {
  // The byte 0xC4 is above the ASCII range and must come through unchanged.
  PathParts parts = SplitPath("C:\\DATA\\Core\xC4.BIN");
  LowerPathParts(&parts);
  EXPECT_EQ(parts.drive, "c:");
  EXPECT_EQ(parts.directory, "\\data");
  EXPECT_EQ(parts.file_name, "core\xC4");
  EXPECT_EQ(parts.extension, ".bin");
  EXPECT_EQ(parts.full, "c:\\data\\core\xC4.bin");
}

}  // namespace
}  // namespace tarvolen
