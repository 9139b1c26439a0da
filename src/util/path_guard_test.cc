#include "util/path_guard.h"

#include <gtest/gtest.h>

namespace tarvolen {
namespace {

TEST(EntryNameTest, AbsoluteNamesAndParentComponentsAreRefused) {
  struct Case {
    const char* name;
    bool safe;
  } cases[] = {
      {"../x", false},    {"..\\x", false},        {"/x", false},
      {"\\x", false},     {"C:\\x", false},        {"C:x", false},
      {"z:", false},      {"a\\..\\..\\x", false}, {"a/../x", false},
      {"a\\b/..", false}, {"..", false},           {"a/..\\x", false},
      {"x", true},        {"dir\\file", true},     {"dir/file.bin", true},
      {"..x", true},      {"x..", true},           {"a/...", true},
      {"a/..b/c", true},  {"./x", true},           {"1:x", true},
      {"a:/x", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsSafeEntryName(c.name), c.safe) << c.name;
}

}  // namespace
}  // namespace tarvolen
