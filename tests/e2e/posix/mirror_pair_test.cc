// A launcher built with the committed test keys (tests/e2e/keys) against
// mirrors that serve a tarvolen.lc its manifest does not vouch for: the
// command file and the manifest are taken from one server as a pair, and
// only a pair that verifies replaces the copies in the game folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/posix/game_folder.h"
#include "tests/support/fakes.h"

namespace tarvolen::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kRunTimeoutMs = 60000;

class MirrorPairTest : public GameFolderTest {
 protected:
  // Publishes "core" and a command file that names it and the client, signs
  // the site, and keeps a copy of the command file that no longer matches.
  void PublishSignedCore() {
    Source("readme.txt", "version 1\n");
    Source("data/core.dat", GameData(200000, 1));
    site_.Publish("core", source_, {"readme.txt", "data/core.dat"}, "zlib");
    ServeCommandFile({"127.0.0.1"});
    ChildProcess::Options options;
    options.program = PublisherPath();
    options.arguments = {"sign",
                         "--key",
                         std::string(TARVOLEN_TEST_KEYS_DIR) + "/first.key",
                         "--serial",
                         "1",
                         "--expires",
                         "2099-01-01T00:00:00Z",
                         "--site",
                         TARVOLEN_TEST_SITE_NAME,
                         site_.folder()};
    ChildProcess publisher(options);
    ASSERT_TRUE(publisher.WaitForExit(kRunTimeoutMs));
    ASSERT_EQ(publisher.exit_code(), 0) << publisher.Errors();
    good_command_file_ = SiteFile("tarvolen.lc");
    // Sends the players to another client on servers of its own.
    tampered_command_file_ =
        good_command_file_ + "server mirror3.test:8080\nrun other\n";
  }

  std::string SiteFile(const std::string& name) {
    return ReadFileOrDie(site_.folder() + "/" + name);
  }

  int RunSigned() { return RunLauncher({}, TARVOLEN_SIGNED_LAUNCHER_PATH); }

  // Whether the client's n-th start is the site's client, not the fallback.
  void ExpectSiteClient(int n) {
    std::vector<std::string> launch = Launch(n);
    ASSERT_GE(launch.size(), 2u);
    EXPECT_EQ(launch[0], "client");
    EXPECT_EQ(launch[1], "-launcher=Lch-TS-20081214");
  }

  std::string good_command_file_;
  std::string tampered_command_file_;
};

// update2 is the web host tried first (index 1), update3 next.
TEST_F(MirrorPairTest, APairThatDoesNotVerifyIsAFailedFetchFromThatMirror) {
  PublishSignedCore();
  fs::create_directories(site_.folder() + "/tampered");
  WriteFileOrDie(site_.folder() + "/tampered/tarvolen.lc",
                 tampered_command_file_);
  StartNginx(
      "location = /tarvolen.lc { if ($host = update2.tarvolen.example) { "
      "rewrite ^ /tampered/tarvolen.lc break; } }");
  InstallClient();

  ASSERT_EQ(RunSigned(), 0) << last_errors_;
  EXPECT_TRUE(
      LogHas("Downloading tarvolen.lc from update2.tarvolen.example\n"
             "Downloading tarvolen.manifest from update2.tarvolen.example\n"
             "Warning: downloaded file tarvolen.lc does not match "
             "tarvolen.manifest\n"
             "Downloading tarvolen.lc from update3.tarvolen.example\n"
             "Downloading tarvolen.manifest from update3.tarvolen.example\n"))
      << Log();
  EXPECT_EQ(LogCount("Warning: "), 1) << Log();
  ExpectSiteClient(1);
  EXPECT_EQ(ReadFileOrDie(game_ + "/tarvolen.lc"), good_command_file_);
  EXPECT_EQ(ReadFileOrDie(game_ + "/tarvolen.manifest"),
            SiteFile("tarvolen.manifest"));
  EXPECT_EQ(ReadFileOrDie(game_ + "/readme.txt"), "version 1\n");
  EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(MirrorPairTest, WhenNoMirrorHasAVerifiedPairTheLocalPairStands) {
  PublishSignedCore();
  StartNginx();
  InstallClient();
  ASSERT_EQ(RunSigned(), 0) << last_errors_;
  ExpectSiteClient(1);
  const FolderContents installed = GameFiles();

  site_.WriteCommandFile(tampered_command_file_);
  ASSERT_EQ(RunSigned(), 0) << last_errors_;
  EXPECT_TRUE(
      LogHas("Warning: downloaded file tarvolen.lc does not match "
             "tarvolen.manifest\n"))
      << Log();
  EXPECT_TRUE(
      LogHas("Warning: Could not download tarvolen.lc and tarvolen.manifest, "
             "giving up...\n"
             "Warning: Unable to fetch tarvolen.lc and tarvolen.manifest. "
             "Giving up...\n"))
      << Log();
  EXPECT_TRUE(LogHas("Existing file matches download.  Skipping core\n"))
      << Log();
  ExpectSiteClient(2);
  EXPECT_EQ(ReadFileOrDie(game_ + "/tarvolen.lc"), good_command_file_);
  EXPECT_TRUE(GameFiles() == installed);
  EXPECT_TRUE(TemporaryFiles().empty());
}

}  // namespace
}  // namespace tarvolen::testing
