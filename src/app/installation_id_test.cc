/*
 * Checks the number's text form, its drawing and keeping, and the choice made from it. The tests
 * that draw numbers work in a temporary folder, with scripted fractions where the exact number
 * matters and the native clock where the spread over many installations does. The share tests call
 * TakesStagedRelease directly, first at its boundaries and then over drawn numbers.
 */
#include "app/installation_id.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fake_clock.h"
#include "tests/support/fakes.h"

namespace tarvolen {
namespace {

using testing::FakeClock;
using testing::FakeWorld;
using testing::FileExists;
using testing::ReadFileOrDie;
using testing::ScopedTempDir;
using testing::WriteFileOrDie;

// Numbers as a real random source gives them: drawn once per installation.
std::vector<uint64_t> DrawnIds(int count) {
  std::vector<uint64_t> ids;
  std::unique_ptr<Clock> clock = NewNativeClock();
  for (int i = 0; i < count; ++i) {
    // A new folder each time: with a shared one, every call after the first would read back the
    // number already kept.
    ScopedTempDir dir;
    FakeWorld world;
    ids.push_back(InstallationId(*world.files, *clock, world.reporter));
  }
  return ids;
}

TEST(InstallationIdTest, ReadsOnlyItsOwnForm) {
  uint64_t id = 0;
  EXPECT_TRUE(ParseInstallationId("00000000000000ff\n", &id));
  EXPECT_EQ(id, 255u);
  EXPECT_TRUE(ParseInstallationId("ffffffffffffffff\n", &id));
  EXPECT_EQ(id, UINT64_MAX);
  EXPECT_EQ(InstallationIdText(0x0123456789abcdefu), "0123456789abcdef\n");
  // Each text breaks the form in one way: empty, no line feed, upper case, 15 digits, 17 digits, a
  // carriage return, a letter past f.
  for (const char* text :
       {"", "00000000000000ff", "00000000000000FF\n", "0000000000000ff\n",
        "000000000000000ff\n", "00000000000000ff\r\n", "00000000000000fg\n"}) {
    EXPECT_FALSE(ParseInstallationId(text, &id)) << text;
  }
}

TEST(InstallationIdTest, DrawsOnceAndKeepsTheNumber) {
  ScopedTempDir dir;
  FakeWorld world;
  FakeClock clock;
  // 0.25 of 2^32 is 0x40000000 and 0.5 of it is 0x80000000, the two halves of the number expected.
  clock.fractions = {0.25, 0.5};
  const uint64_t id = InstallationId(*world.files, clock, world.reporter);
  EXPECT_EQ(id, 0x4000000080000000u);
  EXPECT_EQ(ReadFileOrDie(kInstallationIdFile), "4000000080000000\n");
  EXPECT_FALSE(FileExists(kInstallationIdTemporaryFile));
  // A new draw would now give 0xc0000000 halves, so an unchanged number shows that the file was
  // read.
  clock.fractions = {0.75};
  EXPECT_EQ(InstallationId(*world.files, clock, world.reporter), id);

  // A copied folder chooses alike; a damaged file is drawn anew.
  WriteFileOrDie(kInstallationIdFile, "00000000000000c8\n");
  EXPECT_EQ(InstallationId(*world.files, clock, world.reporter), 200u);
  WriteFileOrDie(kInstallationIdFile, "c8\n");
  EXPECT_EQ(InstallationId(*world.files, clock, world.reporter),
            0xc0000000c0000000u);
  EXPECT_EQ(world.reporter.problems.count, 0);
}

TEST(InstallationIdTest, ANumberThatCannotBeKeptServesTheRun) {
  ScopedTempDir dir;
  FakeWorld world;
  FakeClock clock;
  // A directory under the temporary file's name keeps it from being opened for writing, so the
  // number is never kept.
  std::filesystem::create_directory(kInstallationIdTemporaryFile);
  InstallationId(*world.files, clock, world.reporter);
  EXPECT_FALSE(FileExists(kInstallationIdFile));
  EXPECT_NE(world.MainLog().find("Warning: Could not write tarvolen.id"),
            std::string::npos)
      << world.MainLog();
}

TEST(InstallationIdTest, ShareBoundaries) {
  // Numbers on both sides of a share, and some past 99 to show that only the remainder counts: 149
  // is judged as 49.
  const struct {
    uint64_t id;
    int share;
    bool takes;
  } cases[] = {
      {0, 0, false},           {99, 0, false},         {0, 1, true},
      {1, 1, false},           {49, 50, true},         {50, 50, false},
      {149, 50, true},         {99, 99, false},        {99, 100, true},
      {UINT64_MAX, 100, true}, {UINT64_MAX, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TakesStagedRelease(c.id, c.share), c.takes)
        << c.id << " at " << c.share;
  }
}

TEST(InstallationIdTest, SharesOfDrawnInstallations) {
  const std::vector<uint64_t> ids = DrawnIds(200);
  for (int share : {0, 10, 25, 50, 75, 100}) {
    int taking = 0;
    for (uint64_t id : ids) taking += TakesStagedRelease(id, share) ? 1 : 0;
    // Within 10 points of the share (0 and 100 exactly).
    EXPECT_NEAR(taking / 2.0, share, share % 100 == 0 ? 0 : 10) << share;
  }
  // Raising the share only ever adds installations.
  for (uint64_t id : ids) {
    // Stops at 99, so that share + 1 reaches 100 at most.
    for (int share = 0; share < 100; ++share) {
      if (TakesStagedRelease(id, share)) {
        EXPECT_TRUE(TakesStagedRelease(id, share + 1)) << id << " " << share;
      }
    }
  }
}

}  // namespace
}  // namespace tarvolen
