#include "util/path_guard.h"

#include <gtest/gtest.h>

namespace tarvolen {
namespace {

TEST(PathGuardTest, EmptyAbsoluteAndParentPathsAreRefused) {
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

}  // namespace
}  // namespace tarvolen
