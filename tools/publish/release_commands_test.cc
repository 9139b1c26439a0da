// sign --rollout and --channel: the release list in the site's manifest.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/fakes.h"
#include "tests/support/publisher_run.h"
#include "trust/manifest.h"
#include "trust/release_list.h"
#include "verify/file_digest.h"

namespace tarvolen {
namespace {

namespace fs = std::filesystem;
using testing::FileExists;
using testing::Outcome;
using testing::Publish;
using testing::ReadFileOrDie;
using testing::ScopedTempDir;
using testing::WriteFileOrDie;

// An expiry decades ahead keeps the expiry rule out of these tests, so a refusal comes from the
// fault a case sets up.
constexpr char kLater[] = "2099-01-01T00:00:00Z";

// Gives each test a main site at serial 5 with two signed releases inside its folder, next/ at 6
// and beta/ at 7. Signing the site with 5 therefore draws no warning, and signing it with 6 draws
// one for next/.
class ReleaseCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Publish({"keygen", "--out", "maker"}).exit_code, 0);
    ASSERT_EQ(Publish({"keygen", "--out", "other"}).exit_code, 0);
    MakeRelease("site", 5);
    MakeRelease("site/next", 6);
    MakeRelease("site/beta", 7);
  }

  // A folder holding a command file and its manifest, signed by maker.key
  // for site "game".
  void MakeRelease(const std::string& folder, int serial,
                   const std::string& key = "maker.key",
                   const std::string& site_name = "game") {
    fs::create_directories(folder);
    // The folder name goes into the command text, so the releases differ and one command file
    // cannot match the digest in another's manifest.
    WriteFileOrDie(folder + "/tarvolen.lc",
                   "server 127.0.0.1\nrun client " + folder + "\n");
    const Outcome sign = Sign(folder, serial, {}, key, site_name);
    // A failed ASSERT leaves only this helper; the calling test goes on with the failure recorded.
    ASSERT_EQ(sign.exit_code, 0) << sign.err;
  }

  // Puts the options between the fixed arguments and the folder, which stays the last word. An
  // option that lacks a word therefore takes the folder: {"--rollout", "next/"} ends as --rollout
  // next/ site, and the share read is "site".
  static Outcome Sign(const std::string& folder, int serial,
                      const std::vector<std::string>& options,
                      const std::string& key = "maker.key",
                      const std::string& site_name = "game") {
    std::vector<std::string> arguments = {
        "sign",      "--key", key,      "--serial", std::to_string(serial),
        "--expires", kLater,  "--site", site_name};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(folder);
    return Publish(arguments);
  }

  // Uses EXPECT because ASSERT can only return from a void function. A manifest that does not
  // parse fails the test, but the caller still gets the object.
  static Manifest SiteManifest() {
    Manifest manifest;
    std::string error;
    EXPECT_TRUE(ParseManifest(ReadFileOrDie("site/tarvolen.manifest"),
                              &manifest, &error))
        << error;
    return manifest;
  }

  ScopedTempDir dir_;
};

TEST_F(ReleaseCommandsTest, SignListsTheReleasesInTheManifest) {
  // The options come unsorted and two of them name next/. The list accepts a folder that is both
  // staged and a channel's, puts the rollout first and orders the channels by name.
  const Outcome sign = Sign("site", 5,
                            {"--channel", "beta=beta/", "--rollout", "next/",
                             "25", "--channel", "alpha=next/"});
  ASSERT_EQ(sign.exit_code, 0) << sign.err;
  // No warning is due, since 6 and 7 are both above the serial 5 signed here.
  EXPECT_EQ(sign.err, "");
  const std::string text = ReadFileOrDie("site/tarvolen.releases");
  EXPECT_EQ(text,
            "tarvolen-releases 1\n"
            "rollout 25 next/\n"
            "channel alpha next/\n"
            "channel beta beta/\n");
  const Manifest manifest = SiteManifest();
  const ManifestFile* listed = manifest.Find(kReleaseListFile);
  ASSERT_NE(listed, nullptr);
  FileDigest digest;
  ASSERT_TRUE(DigestFile(*NewNativeFiles(), "site/tarvolen.releases", &digest));
  EXPECT_EQ(listed->digest, digest);

  // Without the options the list goes, from the manifest and the site.
  ASSERT_EQ(Sign("site", 6, {}).exit_code, 0);
  EXPECT_EQ(SiteManifest().Find(kReleaseListFile), nullptr);
  EXPECT_FALSE(FileExists("site/tarvolen.releases"));
}

TEST_F(ReleaseCommandsTest, OnlyTheListMayChangeUnderTheSameSerial) {
  // Three signings with serial 5 pass, with share 10, share 50 and no list, because the other
  // files stay the same between them.
  ASSERT_EQ(Sign("site", 5, {"--rollout", "next/", "10"}).exit_code, 0);
  const Outcome raised = Sign("site", 5, {"--rollout", "next/", "50"});
  ASSERT_EQ(raised.exit_code, 0) << raised.err;
  EXPECT_NE(ReadFileOrDie("site/tarvolen.releases").find("rollout 50 next/"),
            std::string::npos);
  const Outcome halted = Sign("site", 5, {});
  ASSERT_EQ(halted.exit_code, 0) << halted.err;

  // The options below repeat the accepted call with share 50, which leaves this command file as
  // the only cause of the refusal.
  WriteFileOrDie("site/tarvolen.lc", "server 127.0.0.1\nrun other\n");
  const Outcome changed = Sign("site", 5, {"--rollout", "next/", "50"});
  EXPECT_EQ(changed.exit_code, 1);
  EXPECT_NE(changed.err.find("has serial 5 for other files"), std::string::npos)
      << changed.err;
}

TEST_F(ReleaseCommandsTest, RefusesAReleaseNoLauncherWouldTake) {
  // Each folder breaks one rule of ReleasePairProblem: the signing key, the site name, the
  // presence of a manifest, and the digest of the command file, which is rewritten after signing.
  MakeRelease("site/foreign", 9, "other.key");
  MakeRelease("site/elsewhere", 9, "maker.key", "another");
  fs::create_directories("site/empty");
  MakeRelease("site/edited", 9);
  WriteFileOrDie("site/edited/tarvolen.lc", "server 127.0.0.1\n");
  // Exit code 1 goes with a release folder that fails its check, 2 with options that
  // TakeReleaseOptions cannot accept.
  const struct {
    std::vector<std::string> options;
    int exit_code;
    const char* error;
  } cases[] = {
      {{"--rollout", "empty/", "5"}, 1, "empty/tarvolen.manifest"},
      {{"--rollout", "foreign/", "5"}, 1, "is not signed by this key"},
      {{"--channel", "x=elsewhere/"}, 1, "is for site another"},
      {{"--channel", "x=edited/"}, 1, "is not the file"},
      {{"--rollout", "next/", "101"}, 2, "share of 0 to 100, not 101"},
      {{"--rollout", "next", "5"}, 2, "not next"},
      {{"--rollout", "next/"}, 2, "share of 0 to 100, not site"},
      {{"--rollout"}, 2, "--rollout takes PATH SHARE"},
      {{"--rollout", "next/", "5", "--rollout", "beta/", "5"},
       2,
       "give --rollout once"},
      {{"--channel", "beta"}, 2, "--channel takes NAME=PATH"},
      {{"--channel", "be ta=beta/"}, 2, "--channel takes NAME=PATH"},
      {{"--channel", "beta=beta/", "--channel", "beta=next/"},
       2,
       "--channel beta given twice"},
  };
  // The cases sign with serial 8 where this manifest has 5, so a signing that got through would
  // change the file. Equality shows that a refusal leaves the old manifest in place.
  const std::string before = ReadFileOrDie("site/tarvolen.manifest");
  for (const auto& c : cases) {
    const Outcome sign = Sign("site", 8, c.options);
    EXPECT_EQ(sign.exit_code, c.exit_code) << c.error;
    EXPECT_NE(sign.err.find(c.error), std::string::npos) << sign.err;
    EXPECT_EQ(ReadFileOrDie("site/tarvolen.manifest"), before);
  }
}

TEST_F(ReleaseCommandsTest, WarnsOfAReleaseNotAboveTheMainSerial) {
  // An equal serial is enough for the warning: next/ has 6 and so has the site. The signing still
  // succeeds, and beta/ with 7 must go unmentioned.
  const Outcome sign =
      Sign("site", 6, {"--channel", "beta=beta/", "--rollout", "next/", "5"});
  ASSERT_EQ(sign.exit_code, 0) << sign.err;
  EXPECT_NE(sign.err.find("next/tarvolen.manifest has serial 6, not above 6"),
            std::string::npos)
      << sign.err;
  EXPECT_EQ(sign.err.find("beta/"), std::string::npos) << sign.err;
}

TEST_F(ReleaseCommandsTest, CheckTakesEachReleaseAsItsLaunchersWould) {
  ASSERT_EQ(
      Sign("site", 6, {"--rollout", "next/", "25", "--channel", "beta=beta/"})
          .exit_code,
      0);
  Outcome check = Publish({"check", "--site", "game", "site"});
  EXPECT_NE(check.out.find("site/next: staged release for 25%"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("site/beta: channel beta"), std::string::npos);
  EXPECT_NE(check.err.find("site/next/tarvolen.manifest has serial 6, not "
                           "above 6"),
            std::string::npos)
      << check.err;

  // A release changed after it was signed is the main site's finding too.
  WriteFileOrDie("site/beta/tarvolen.lc", "server 127.0.0.1\nrun other\n");
  check = Publish({"check", "--site", "game", "site"});
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_NE(check.err.find("site/beta was changed after it was signed"),
            std::string::npos)
      << check.err;
  // The beta/ finding reads "site/beta was changed", which does not contain this text, so the line
  // excludes a second finding against the main site itself.
  EXPECT_EQ(check.err.find("site was changed"), std::string::npos) << check.err;
}

}  // namespace
}  // namespace tarvolen
