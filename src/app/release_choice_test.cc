#include "app/release_choice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/launcher.h"
#include "app/release_state.h"
#include "tests/support/ed25519_signer.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fakes.h"
#include "tests/support/http_test_server.h"
#include "trust/authenticity.h"
#include "trust/manifest.h"
#include "trust/release_list.h"
#include "verify/file_digest.h"

namespace tarvolen {
namespace {

using testing::Ed25519Signer;
using testing::FakeClock;
using testing::FakeWorld;
using testing::FileExists;
using testing::FileReply;
using testing::HttpTestServer;
using testing::ReadFileOrDie;
using testing::ScopedTempDir;
using testing::StatusReply;
using testing::WriteFileOrDie;

constexpr int64_t kExpires = 1801353600;  // 2027-01-31T00:00:00Z
constexpr int64_t kMainSerial = 10;

FileDigest DigestOf(const std::string& bytes) {
  FileDigester digester;
  digester.Update(bytes.data(), bytes.size());
  FileDigest digest;
  EXPECT_TRUE(digester.Finish(&digest));
  return digest;
}

std::string SignedManifest(const Ed25519Signer& signer, int64_t serial,
                           const std::map<std::string, std::string>& files) {
  Manifest manifest;
  manifest.serial = serial;
  manifest.expires = kExpires;
  for (const auto& [name, contents] : files) {
    manifest.files.push_back({name, DigestOf(contents)});
  }
  const std::string text = ManifestSignedText(manifest);
  return text + ManifestSignatureLine(signer.Sign(text));
}

// The command file of the release at `path`, serial `serial`.
std::string CommandFileOf(const std::string& path, int64_t serial) {
  return "server mirror.test/" + path + "\n# serial " + std::to_string(serial) +
         "\n";
}

// A release a path of the site serves: its serial, or none (404).
struct Served {
  std::string path;
  int64_t serial;
};

// A run of the choice over a site with a main release of serial 10.
struct Site {
  std::string list;  // the text of tarvolen.releases; empty: none listed
  std::vector<Served> releases = {};
  // Listed with the digest of another text of the same size.
  bool wrong_list_digest = false;
};

struct Folder {
  std::optional<std::string> id = std::nullopt;       // tarvolen.id's text
  std::optional<std::string> channel = std::nullopt;  // the player's setting
  // The release installed last, with its pair kept.
  std::optional<InstalledRelease> installed = std::nullopt;
  PathSerials path_serials = {};
};

struct Outcome {
  std::string path;  // empty: the main release
  std::vector<std::string> problems = {};
};

// One installation's run of the choice, in the working folder.
class ChoiceRun {
 public:
  ChoiceRun() : signer_(testing::kFirstTestKeySeed) {
    clock_.utc_seconds = kExpires - 86400;
    keys_ = {signer_.public_key()};
    platform_ = world_.platform;
    platform_.clock = &clock_;
    EXPECT_TRUE(world_.sockets->Startup());
  }

  std::string PathManifest(const std::string& path, int64_t serial) {
    return SignedManifest(signer_, serial,
                          {{"tarvolen.lc", CommandFileOf(path, serial)}});
  }

  void ServeSite(const Site& site) {
    for (const Served& release : site.releases) {
      server_.Serve("/" + release.path + "tarvolen.lc",
                    FileReply(CommandFileOf(release.path, release.serial)));
      server_.Serve("/" + release.path + "tarvolen.manifest",
                    FileReply(PathManifest(release.path, release.serial)));
    }
    std::map<std::string, std::string> files = {{"tarvolen.lc", "main\n"}};
    if (!site.list.empty()) {
      server_.Serve("/tarvolen.releases", FileReply(site.list));
      files["tarvolen.releases"] =
          site.wrong_list_digest ? "T" + site.list.substr(1) : site.list;
    }
    std::string error;
    Manifest main;
    EXPECT_TRUE(ParseManifest(SignedManifest(signer_, kMainSerial, files),
                              &main, &error))
        << error;
    main_ = main;
  }

  void PrepareFolder(const Folder& folder) {
    if (folder.id) WriteFileOrDie("tarvolen.id", *folder.id);
    if (folder.installed) {
      ASSERT_TRUE(WriteInstalledRelease(*world_.files, *folder.installed));
      const std::string& path = folder.installed->path;
      WriteFileOrDie(kReleaseCommandFile,
                     CommandFileOf(path, folder.installed->serial));
      WriteFileOrDie(kReleaseManifestFile,
                     PathManifest(path, folder.installed->serial));
    }
    if (!folder.path_serials.empty()) {
      ASSERT_TRUE(WritePathSerials(*world_.files, folder.path_serials));
    }
  }

  // Runs the choice; the run's command file and manifest are checked to be
  // the chosen release's.
  Outcome Choose(const std::optional<std::string>& channel,
                 bool from_server = true) {
    Launcher launcher(platform_);
    launcher.authenticity.keys_built_in = true;
    launcher.authenticity.manifest = main_;
    launcher.authenticity.command_file_verified = true;
    launcher.player_settings.channel = channel;
    const ManifestJudge judge{*world_.files, clock_, launcher.reporter, keys_,
                              ""};
    const ServerEntry entry = server_.Entry();
    ChooseRelease(launcher, judge, from_server ? &entry : nullptr);
    Outcome outcome;
    const ProblemList& list = launcher.reporter.problems;
    outcome.problems.assign(list.slots, list.slots + list.count);
    const Authenticity& authenticity = launcher.authenticity;
    EXPECT_TRUE(authenticity.command_file_verified);
    if (authenticity.command_file == std::string(kMainCommandFile)) {
      EXPECT_EQ(authenticity.manifest->serial, kMainSerial);
      EXPECT_FALSE(ReadInstalledRelease(*world_.files));
      return outcome;
    }
    EXPECT_STREQ(authenticity.command_file, kReleaseCommandFile);
    const std::optional<InstalledRelease> installed =
        ReadInstalledRelease(*world_.files);
    EXPECT_TRUE(installed);
    if (!installed) return outcome;
    outcome.path = installed->path;
    EXPECT_EQ(authenticity.manifest->serial, installed->serial);
    EXPECT_EQ(authenticity.manifest_label, installed->path + kManifestFile);
    EXPECT_EQ(ReadFileOrDie(kReleaseCommandFile),
              CommandFileOf(installed->path, installed->serial));
    return outcome;
  }

  HttpTestServer& server() { return server_; }

 private:
  const Ed25519Signer signer_;
  std::vector<PublicKey> keys_;
  FakeWorld world_;
  FakeClock clock_;
  Platform platform_;
  HttpTestServer server_;
  Manifest main_;
};

constexpr char kStaged0[] = "tarvolen-releases 1\nrollout 0 next/\n";
constexpr char kStaged50[] = "tarvolen-releases 1\nrollout 50 next/\n";
constexpr char kStaged100[] = "tarvolen-releases 1\nrollout 100 next/\n";
constexpr char kBeta[] = "tarvolen-releases 1\nchannel beta beta/\n";
constexpr char kStaged100Beta[] =
    "tarvolen-releases 1\nrollout 100 next/\nchannel beta beta/\n";
constexpr char kNoRollout[] = "tarvolen-releases 1\n";
// Ids whose installations take a staged release at 50 percent, and not.
constexpr char kIdIn[] = "0000000000000007\n";
constexpr char kIdOut[] = "0000000000000049\n";  // 73

// Which release an installation takes, by what the site offers and what
// the folder holds.
TEST(ReleaseChoiceTest, TheHighestSerialAmongTheTakenReleasesIsInstalled) {
  struct Case {
    const char* what;
    Site site;
    Folder folder;
    Outcome outcome;
  } cases[] = {
      {"a staged release at 100 percent",
       {kStaged100, {{"next/", 12}}},
       {},
       {"next/", {}}},
      {"a staged release at 50 percent, an installation in the share",
       {kStaged50, {{"next/", 12}}},
       {.id = kIdIn},
       {"next/", {}}},
      {"a staged release at 50 percent, an installation outside it",
       {kStaged50, {{"next/", 12}}},
       {.id = kIdOut},
       {"", {}}},
      {"a staged release whose serial is not above the main one's",
       {kStaged100, {{"next/", 10}}},
       {},
       {"",
        {"Warning: next/tarvolen.manifest has serial 10, not above the main "
         "release's 10: it is not taken"}}},
      {"a staged release that is not served", {kStaged100, {}}, {}, {"", {}}},
      {"the channel the player set",
       {kBeta, {{"beta/", 11}}},
       {.channel = "beta"},
       {"beta/", {}}},
      {"a channel the list does not offer",
       {kStaged0, {{"next/", 12}}},
       {.channel = "gamma"},
       {"", {"Warning: Unknown channel gamma: the main release is used"}}},
      {"a channel on a site without a list",
       {"", {}},
       {.channel = "beta"},
       {"", {"Warning: Unknown channel beta: the main release is used"}}},
      {"both staged and channel: the higher serial",
       {kStaged100Beta, {{"next/", 12}, {"beta/", 15}}},
       {.channel = "beta"},
       {"beta/", {}}},
      {"a list whose digest the manifest does not give",
       {kStaged100, {{"next/", 12}}, true},
       {},
       {"",
        {"Warning: downloaded file tarvolen.releases does not match "
         "tarvolen.manifest",
         "Warning: Could not fetch tarvolen.releases: only the main release "
         "is offered"}}},
      {"a path whose serial went below the one accepted before",
       {kStaged100, {{"next/", 12}}},
       {.path_serials = {{"next/", 14}}},
       {"",
        {"Warning: downloaded next/tarvolen.manifest has serial 12, lower "
         "than serial 14 accepted before"}}},
      // A halted rollout keeps the installations that took it, silently.
      {"a halted rollout (share 0), its path still served",
       {kStaged0, {{"next/", 13}}},
       {.installed = InstalledRelease{"next/", 12}},
       {"next/", {}}},
      {"a halted rollout (line removed), its path no longer served",
       {kNoRollout, {}},
       {.installed = InstalledRelease{"next/", 12}},
       {"next/", {}}},
      {"no downgrade: a channel below the installed release",
       {kBeta, {{"next/", 12}, {"beta/", 11}}},
       {.channel = "beta", .installed = InstalledRelease{"next/", 12}},
       {"next/", {}}},
      {"leaving a channel keeps its release",
       {kBeta, {{"beta/", 11}}},
       {.installed = InstalledRelease{"beta/", 11}},
       {"beta/", {}}},
      {"a main release above the installed one replaces it",
       {kStaged0, {{"next/", 9}}},
       {.installed = InstalledRelease{"next/", 9}},
       {"", {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    ChoiceRun run;
    run.ServeSite(c.site);
    run.PrepareFolder(c.folder);
    const Outcome outcome = run.Choose(c.folder.channel);
    EXPECT_EQ(outcome.path, c.outcome.path);
    EXPECT_EQ(outcome.problems, c.outcome.problems);
    EXPECT_FALSE(FileExists("TMPtarvolen.lc"));
    EXPECT_FALSE(FileExists("TMPtarvolen.manifest"));
    EXPECT_FALSE(FileExists("TMPtarvolen.releases"));
  }
}

// Without a list, a channel or a release installed last, the choice asks
// for nothing and writes nothing: the site is taken as before.
TEST(ReleaseChoiceTest, ASiteWithoutAListIsLeftAsItWas) {
  ScopedTempDir dir;
  ChoiceRun run;
  run.ServeSite({"", {{"next/", 12}}});
  const Outcome outcome = run.Choose(std::nullopt);
  EXPECT_EQ(outcome.path, "");
  EXPECT_EQ(outcome.problems, std::vector<std::string>());
  EXPECT_EQ(run.server().RequestCount("/tarvolen.releases"), 0);
  EXPECT_EQ(run.server().RequestCount("/next/tarvolen.lc"), 0);
  for (const char* name : {"tarvolen.id", kReleaseFile, kPathSerialFile}) {
    EXPECT_FALSE(FileExists(name)) << name;
  }
}

// A staged release the installation does not take is not asked for, and a
// share of 0 draws no number.
TEST(ReleaseChoiceTest, AReleaseNotTakenIsNotAskedFor) {
  for (const char* list : {kStaged0, kStaged50}) {
    SCOPED_TRACE(list);
    ScopedTempDir dir;
    ChoiceRun run;
    run.ServeSite({list, {{"next/", 12}}});
    if (list == kStaged50) WriteFileOrDie("tarvolen.id", kIdOut);
    EXPECT_EQ(run.Choose(std::nullopt).path, "");
    EXPECT_EQ(run.server().RequestCount("/tarvolen.releases"), 1);
    EXPECT_EQ(run.server().RequestCount("/next/tarvolen.lc"), 0);
    EXPECT_EQ(FileExists("tarvolen.id"), list == kStaged50);
  }
}

// Once taken, a release stays across runs, its path's serial recorded;
// when the main pair could not be fetched this run, the kept pair serves.
TEST(ReleaseChoiceTest, ATakenReleaseIsKeptAcrossRuns) {
  ScopedTempDir dir;
  {
    ChoiceRun run;
    run.ServeSite({kStaged100, {{"next/", 12}}});
    EXPECT_EQ(run.Choose(std::nullopt).path, "next/");
  }
  EXPECT_EQ(ReadFileOrDie(kPathSerialFile), "next/ 12\n");
  ChoiceRun offline;
  offline.ServeSite({kNoRollout, {}});
  const Outcome outcome = offline.Choose(std::nullopt, /*from_server=*/false);
  EXPECT_EQ(outcome.path, "next/");
  EXPECT_EQ(outcome.problems, std::vector<std::string>());
  EXPECT_EQ(offline.server().RequestCount("/tarvolen.releases"), 0);
}

}  // namespace
}  // namespace tarvolen
