/*
 * Checks the keyword builder against spelled-out strings: a table of platforms for the tags and
 * both keyword forms, then the independence of the three result buffers, then the length limit.
 */
#include "commands/platform_keywords.h"

#include <string>

#include <gtest/gtest.h>

namespace tarvolen {
namespace {

TEST(PlatformKeywordsTest, FormsOfEachPlatform) {
  // The names go in as given and the other three fields are the exact results, so a new platform
  // needs just one more row.
  struct Case {
    PlatformNames names;
    const char* tag;
    const char* update;   // PlatformKeyword("update")
    const char* message;  // OsKeyword("message")
  } cases[] = {
      {{"Win32", "x86"}, "win32-x86", "win32-x86-update", "win32-message"},
      {{"OSX", "x86"}, "macosx-x86", "macosx-x86-update", "macosx-message"},
      {{"osx10", "PPC"}, "macosx-ppc", "macosx-ppc-update", "macosx-message"},
      {{"Linux", "x86_64"}, "linux-x86_64", "linux-x86_64-update",
       "linux-message"},
      // Too short to begin with OSX.
      {{"OS", "arm64"}, "os-arm64", "os-arm64-update", "os-message"},
      // Only A-Z fold: the byte 0xC9 stays as it is.
      {{"\xC9TAT", "X86"}, "\xC9tat-x86", "\xC9tat-x86-update",
       "\xC9tat-message"},
      // Names count up to 9 characters.
      {{"Abcdefghijkl", "0123456789AB"}, "abcdefghi-012345678",
       "abcdefghi-012345678-update", "abcdefghi-message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    PlatformKeywords keywords(c.names);
    EXPECT_EQ(keywords.PlatformTag(), c.tag);
    EXPECT_EQ(keywords.PlatformKeyword("update"), c.update);
    EXPECT_EQ(keywords.OsKeyword("message"), c.message);
  }
}

TEST(PlatformKeywordsTest, ResultsOfDifferentOperationsStandSideBySide) {
  PlatformKeywords keywords({"Win32", "x86"});
  // These are references into the object, held across the later calls; if two operations shared a
  // buffer, an earlier text would have changed by the time it is compared.
  const std::string& tag = keywords.PlatformTag();
  const std::string& platform = keywords.PlatformKeyword("delete");
  const std::string& os = keywords.OsKeyword("fatal");
  EXPECT_EQ(tag, "win32-x86");
  EXPECT_EQ(platform, "win32-x86-delete");
  EXPECT_EQ(os, "win32-fatal");
}

TEST(PlatformKeywordsTest, LongWordsAreCutAt255) {
  PlatformKeywords keywords({"Win32", "x86"});
  const std::string word(300, 'w');
  // 10 characters of prefix and 245 of the word make 255; the last 55 are dropped.
  EXPECT_EQ(keywords.PlatformKeyword(word.c_str()),
            "win32-x86-" + std::string(245, 'w'));
  EXPECT_EQ(keywords.OsKeyword(word.c_str()), "win32-" + std::string(249, 'w'));
  // 6 + 249 is exactly 255, the longest result that keeps the whole word.
  const std::string fits(249, 'w');
  EXPECT_EQ(keywords.OsKeyword(fits.c_str()), "win32-" + fits);
}

}  // namespace
}  // namespace tarvolen
