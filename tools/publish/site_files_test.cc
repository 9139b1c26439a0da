/*
 * Pins down the names taken for archives and for block indexes, and the folder listing that uses
 * those two checks as its filter. The first test needs no files; the second builds a site folder
 * and lists it once for each filter, then tries a folder that does not exist.
 */
#include "publish/site_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "publish/index_files.h"
#include "tests/support/fakes.h"

namespace tarvolen {
namespace {

using testing::ScopedTempDir;
using testing::WriteFileOrDie;

const std::string kHex(40, 'a');

// Which names are an archive's, and which its block index's.
TEST(SiteFilesTest, ArchiveAndIndexNamesAreExact) {
  struct Case {
    std::string name;
    bool archive;
    bool index;
  };
  // In the rows with 39 digits plus A or g the length is right, so only the digit check can turn
  // them down; 40 digits plus a is one too long.
  const Case cases[] = {
      {"qar" + kHex + ".qar", true, false},
      {"qar0123456789abcdef0123456789abcdef01234567.qar", true, false},
      {"qar" + kHex + ".qar.blocks", false, true},
      {"qar" + std::string(39, 'a') + "A.qar", false, false},
      {"qar" + std::string(39, 'a') + "g.qar", false, false},
      {"qar" + std::string(39, 'a') + "A.qar.blocks", false, false},
      {"QAR" + kHex + ".qar", false, false},
      {"qar" + kHex + ".QAR", false, false},
      {"qar" + kHex + ".qar.block", false, false},
      {"qar" + kHex + ".qarx", false, false},
      {"qar" + kHex + "a.qar", false, false},
      {"qar" + kHex + ".qar.blocks.tmp", false, false},
      {"tarvolen.lc", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(publish::IsArchiveFileName(c.name), c.archive);
    EXPECT_EQ(publish::IsIndexFileName(c.name), c.index);
  }
}

// Only regular files with a wanted name, sorted; a missing folder is an
// error that names it.
TEST(SiteFilesTest, SiteFileNamesListsTheWantedRegularFilesSorted) {
  ScopedTempDir dir;
  std::filesystem::create_directory("site");
  const std::string second = "qar" + std::string(40, 'b') + ".qar";
  const std::string first = "qar" + kHex + ".qar";
  // The later name is written first, so the list cannot come out right just by order of creation.
  WriteFileOrDie("site/" + second, "2");
  WriteFileOrDie("site/" + first, "1");
  WriteFileOrDie("site/" + first + ".blocks", "i");
  WriteFileOrDie("site/tarvolen.lc", "c");
  // A folder with a valid archive name: only the file type keeps it out.
  std::filesystem::create_directories("site/qar" + std::string(40, 'c') +
                                      ".qar");
  std::string error;
  EXPECT_EQ(publish::SiteFileNames("site", publish::IsArchiveFileName, &error),
            (std::vector<std::string>{first, second}));
  EXPECT_EQ(error, "");
  EXPECT_EQ(publish::SiteFileNames("site", publish::IsIndexFileName, &error),
            (std::vector<std::string>{first + ".blocks"}));
  EXPECT_EQ(error, "");

  EXPECT_TRUE(
      publish::SiteFileNames("missing", publish::IsArchiveFileName, &error)
          .empty());
  // The rest of the message is the system's own text.
  EXPECT_EQ(error.rfind("cannot read missing: ", 0), 0u) << error;
}

}  // namespace
}  // namespace tarvolen
