#include "app/release_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/fakes.h"

namespace tarvolen {
namespace {

using testing::FakeWorld;
using testing::FileExists;
using testing::ReadFileOrDie;
using testing::ScopedTempDir;
using testing::WriteFileOrDie;

TEST(ReleaseStateTest, PathSerialsReadOnlyInTheirForm) {
  const struct {
    const char* text;
    bool valid;
  } kCases[] = {
      {"", true},
      {"beta/ 0\nnext/ 12\n", true},
      {"next/ 12", false},             // no line end
      {"next 12\n", false},            // not a path
      {"next/ 012\n", false},          // leading zero
      {"next/  12\n", false},          // two spaces
      {"next/ 12\nbeta/ 3\n", false},  // not ascending
      {"next/ 1\nnext/ 2\n", false},
      {"next/ 1234567890123456789\n", false},  // 19 digits
  };
  for (const auto& c : kCases) {
    PathSerials serials;
    EXPECT_EQ(ParsePathSerials(c.text, &serials), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(PathSerialsText(serials), c.text);
    }
  }
}

// A record is written through its temporary file; one broken off after
// the record was removed is read from there.
TEST(ReleaseStateTest, RecordsSurviveAWriteBrokenOffBeforeTheMove) {
  ScopedTempDir dir;
  FakeWorld world;
  Files& files = *world.files;
  EXPECT_EQ(ReadPathSerials(files), PathSerials());
  EXPECT_EQ(ReadInstalledRelease(files), std::nullopt);

  ASSERT_TRUE(WritePathSerials(files, {{"next/", 12}}));
  const InstalledRelease next{"next/", 12};
  ASSERT_TRUE(WriteInstalledRelease(files, next));
  EXPECT_EQ(ReadFileOrDie(kReleaseFile), "next/ 12\n");
  EXPECT_FALSE(FileExists(kReleaseTemporaryFile));

  // As a write leaves them between the removal and the move.
  ASSERT_TRUE(files.Move(kPathSerialFile, kPathSerialTemporaryFile));
  ASSERT_TRUE(files.Move(kReleaseFile, kReleaseTemporaryFile));
  EXPECT_EQ(ReadPathSerials(files), (PathSerials{{"next/", 12}}));
  EXPECT_EQ(ReadInstalledRelease(files), next);

  WriteFileOrDie(kReleaseFile, "next/ 12");  // no line end
  EXPECT_EQ(ReadInstalledRelease(files), std::nullopt);

  WriteFileOrDie(kReleaseCommandFile, "kept\n");
  WriteFileOrDie(kReleaseManifestFile, "kept\n");
  ForgetInstalledRelease(files);
  for (const char* name : {kReleaseFile, kReleaseTemporaryFile,
                           kReleaseCommandFile, kReleaseManifestFile}) {
    EXPECT_FALSE(FileExists(name)) << name;
  }
}

}  // namespace
}  // namespace tarvolen
