/*
 * Tests the release list's text form in both directions and at its limits. One test writes a list,
 * compares the exact text and parses it back to an equal list. A table of broken texts pins the
 * reason and line number reported for each. The last test tries shares, channel names and paths on
 * both sides of their bounds.
 */
#include "trust/release_list.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvolen {
namespace {

TEST(ReleaseListTest, ReadsBackWhatItWrites) {
  ReleaseList list;
  list.rollout = StagedRelease{"next/", 25};
  // Already in ascending order, as the parser requires; ReleaseListText writes channels in the
  // order given.
  list.channels = {{"beta", "beta/"}, {"nightly.2", "builds/nightly/"}};
  const std::string text = ReleaseListText(list);
  EXPECT_EQ(text,
            "tarvolen-releases 1\n"
            "rollout 25 next/\n"
            "channel beta beta/\n"
            "channel nightly.2 builds/nightly/\n");
  ReleaseList read;
  std::string error;
  ASSERT_TRUE(ParseReleaseList(text, &read, &error)) << error;
  EXPECT_EQ(read, list);
  ASSERT_NE(read.FindChannel("beta"), nullptr);
  EXPECT_EQ(read.FindChannel("beta")->path, "beta/");
  // Channel names are matched by case.
  EXPECT_EQ(read.FindChannel("Beta"), nullptr);
}

TEST(ReleaseListTest, RefusesWhatALauncherCouldMisread) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "empty"},
      {"tarvolen-releases 2\n", "line 1: not a tarvolen-releases 1 list"},
      {"tarvolen-releases 1", "line 1: no line end"},
      {"tarvolen-releases 1\nrollout 101 next/\n", "line 2: bad share"},
      {"tarvolen-releases 1\nrollout 05 next/\n", "line 2: bad share"},
      {"tarvolen-releases 1\nrollout -1 next/\n", "line 2: bad share"},
      {"tarvolen-releases 1\nrollout 5 next\n", "line 2: bad path"},
      {"tarvolen-releases 1\nrollout 5 ../next/\n", "line 2: bad path"},
      {"tarvolen-releases 1\nrollout 5 /next/\n", "line 2: bad path"},
      {"tarvolen-releases 1\nrollout 5 a//\n", "line 2: bad path"},
      {"tarvolen-releases 1\nrollout 5  next/\n", "line 2: bad path"},
      {"tarvolen-releases 1\nrollout 5 a/\nrollout 6 b/\n",
       "line 3: second rollout line"},
      {"tarvolen-releases 1\nchannel be/ta beta/\n",
       "line 2: bad channel name"},
      {"tarvolen-releases 1\nchannel b b/\nchannel a a/\n",
       "line 3: channel names out of order"},
      {"tarvolen-releases 1\nchannel a a/\nchannel a a/\n",
       "line 3: channel names out of order"},
      {"tarvolen-releases 1\nmirror a a/\n", "line 2: bad line"},
      {"tarvolen-releases 1\nrollout 5\n", "line 2: bad line"},
      {"tarvolen-releases 1\r\nrollout 5 a/\n",
       "line 1: not a tarvolen-releases 1 list"},
  };
  // Each text has one fault, and the expected line is where the parser stops. A repeated channel
  // name counts as out of order, and a carriage return before the line feed spoils the format
  // line.
  for (const auto& c : cases) {
    ReleaseList list;
    std::string error;
    EXPECT_FALSE(ParseReleaseList(c.text, &list, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(ReleaseListTest, SharesAndNamesAtTheirLimits) {
  ReleaseList list;
  std::string error;
  ASSERT_TRUE(
      ParseReleaseList("tarvolen-releases 1\nrollout 0 a/\n", &list, &error));
  EXPECT_EQ(list.rollout->share, 0);
  // The same `list` can be used again because ParseReleaseList empties it first; a rollout left
  // from the call above would make this one a second rollout line.
  ASSERT_TRUE(
      ParseReleaseList("tarvolen-releases 1\nrollout 100 a/\n", &list, &error));
  EXPECT_EQ(list.rollout->share, 100);
  EXPECT_TRUE(IsChannelName(std::string(64, 'b')));
  EXPECT_FALSE(IsChannelName(std::string(65, 'b')));
  EXPECT_FALSE(IsChannelName(""));
  // A channel name may begin with "-", which a part of a release path may not.
  EXPECT_TRUE(IsChannelName("-beta_1.x"));
  EXPECT_FALSE(IsChannelName("beta!"));
  // The closing slash counts: 199 letters and "/" make the 200 characters allowed, and one letter
  // more is refused. Both parts are within the 255 characters of a manifest name, so the path's
  // own limit decides.
  EXPECT_TRUE(IsReleasePath(std::string(199, 'a') + "/"));
  EXPECT_FALSE(IsReleasePath(std::string(200, 'a') + "/"));
}

}  // namespace
}  // namespace tarvolen
