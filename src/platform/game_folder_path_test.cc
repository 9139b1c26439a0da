/*
 * Runs SplitGameFolderPath over a table of accepted paths, with the folders and name expected, and
 * of refused ones.
 */
#include "platform/game_folder_path.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvolen {
namespace {

TEST(SplitGameFolderPathTest, Cases) {
  // The near misses matter most: "..." and "a..b" are ordinary names, since only a component that
  // is exactly ".." is refused.
  struct Case {
    const char* path;
    bool inside;
    std::vector<std::string> folders;
    const char* name;
  } cases[] = {
      {"a.txt", true, {}, "a.txt"},
      {"sub/a.txt", true, {"sub"}, "a.txt"},
      {"sub\\deep/a.txt", true, {"sub", "deep"}, "a.txt"},
      {"./sub//a.txt", true, {"sub"}, "a.txt"},
      {"sub\\.\\a.txt", true, {"sub"}, "a.txt"},
      {"...", true, {}, "..."},
      {"a..b/c", true, {"a..b"}, "c"},
      {"", false, {}, ""},
      {".", false, {}, ""},
      {"sub/", false, {}, ""},
      {"sub\\.", false, {}, ""},
      {"/etc/passwd", false, {}, ""},
      {"\\a.txt", false, {}, ""},
      {"C:a.txt", false, {}, ""},
      {"z:\\a.txt", false, {}, ""},
      {"..", false, {}, ""},
      {"../a.txt", false, {}, ""},
      {"sub\\..\\a.txt", false, {}, ""},
      {"sub/..", false, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    GameFolderPath parts;
    // Filled beforehand so that a split that only appends to old contents fails.
    parts.folders = {"stale"};
    parts.name = "stale";
    ASSERT_EQ(SplitGameFolderPath(c.path, &parts), c.inside);
    // After a refusal the parts are not compared, as folders found before the bad component may
    // remain in them.
    if (!c.inside) continue;
    EXPECT_EQ(parts.folders, c.folders);
    EXPECT_EQ(parts.name, c.name);
  }
}

}  // namespace
}  // namespace tarvolen
