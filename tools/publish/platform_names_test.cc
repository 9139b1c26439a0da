#include "publish/platform_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarvolen::publish {
namespace {

std::string Labels(const std::vector<PlatformIdentity>& platforms) {
  std::string text;
  for (const std::string& label : PlatformLabels(platforms)) {
    text += (text.empty() ? "" : " ") + label;
  }
  return text;
}

// --platform's value: what parses, and the item named when it does not.
TEST(PlatformNamesTest, ParsesOsSlashArchListsAndNamesTheBadItem) {
  struct Case {
    std::string text;
    std::string parsed;  // the labels, when it parses
    std::string bad;     // the item the error names, when it does not
  };
  const Case cases[] = {
      {"Linux/x86_64", "Linux/x86_64", ""},
      {"Win32/x86,OSX/arm64", "Win32/x86 OSX/arm64", ""},
      // Names are taken as given: launchers compare them themselves.
      {"linux/ARM64", "linux/ARM64", ""},
      {"ABCDEFGHI/123456789", "ABCDEFGHI/123456789", ""},
      {"ABCDEFGHIJ/x86", "", "ABCDEFGHIJ/x86"},
      {"Linux/x86_64_abc", "", "Linux/x86_64_abc"},
      {"Linux", "", "Linux"},
      {"Linux/", "", "Linux/"},
      {"/x86", "", "/x86"},
      {"Linux/x86/64", "", "Linux/x86/64"},
      {"Linux/x 86", "", "Linux/x 86"},
      {"Linux/x\t86", "", "Linux/x\t86"},
      {"Linux/x\x7f", "", "Linux/x\x7f"},
      {"Linux/x\xc3\xa9", "", "Linux/x\xc3\xa9"},
      {"", "", ""},
      {"Linux/x86,", "", ""},
      {",Linux/x86", "", ""},
      {"Linux/x86,,Win32/x86", "", ""},
      {"Linux/x86,Bad", "", "Bad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("--platform " + c.text);
    std::vector<PlatformIdentity> platforms;
    std::string error;
    const bool parsed = ParsePlatforms(c.text, &platforms, &error);
    if (!c.parsed.empty()) {
      EXPECT_TRUE(parsed) << error;
      EXPECT_EQ(Labels(platforms), c.parsed);
      continue;
    }
    EXPECT_FALSE(parsed);
    EXPECT_EQ(error,
              "--platform takes OS/ARCH such as Linux/x86_64 (names of 1 to 9 "
              "characters), not " +
                  c.bad);
  }
}

TEST(PlatformNamesTest, AppendsToWhatIsThere) {
  std::vector<PlatformIdentity> platforms = {{"OSX", "arm64"}};
  std::string error;
  ASSERT_TRUE(ParsePlatforms("Linux/x86", &platforms, &error));
  EXPECT_EQ(Labels(platforms), "OSX/arm64 Linux/x86");
}

// A default platform's keywords must not be taken for mistakes when check
// is asked for other platforms.
TEST(PlatformNamesTest, EveryDefaultPlatformIsKnown) {
  const std::vector<std::string> known = PlatformLabels(KnownPlatforms());
  for (const std::string& label : PlatformLabels(DefaultPlatforms())) {
    EXPECT_NE(std::find(known.begin(), known.end(), label), known.end())
        << label;
  }
  EXPECT_EQ(Labels(DefaultPlatforms()), "Win32/x86 Linux/x86_64 Linux/arm64");
}

}  // namespace
}  // namespace tarvolen::publish
