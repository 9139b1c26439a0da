// Sites with a signed tarvolen.manifest against a launcher built with the
// committed test keys (tests/e2e/keys) and the test site name
// (TARVOLEN_TEST_SITE_NAME): what the keys let through and what they stop,
// on both platforms where a player meets it, and a launcher built without
// keys that behaves as it always did.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive_name.h"
#include "platform/clock.h"
#include "report/transfer_text.h"
#include "tests/e2e/posix/game_folder.h"
#include "tests/e2e/posix/test_settings.h"
#include "tests/support/http_test_server.h"
#include "trust/utc_time.h"

namespace tarvolen::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kRunTimeoutMs = 60000;
constexpr char kLater[] = "2099-01-01T00:00:00Z";
constexpr char kNoManifest[] =
    "Warning: No valid tarvolen.manifest: tarvolen.lc and the updates are not "
    "trusted\n";
constexpr char kNoServers[] = "\nFatal: No servers defined in tarvolen.lc\n";

std::string TestKey(const std::string& name) {
  return std::string(TARVOLEN_TEST_KEYS_DIR) + "/" + name + ".key";
}

// "?<milliseconds>" of each request made comparable.
std::string WithoutCacheBuster(const std::string& request) {
  return std::regex_replace(request, std::regex("\\?-?[0-9]+ HTTP"), "?# HTTP");
}

class SignedSiteFixture : public GameFolderTest {
 protected:
  bool WithKeys() const override { return true; }

  // Publishes the first version of "core" and a command file that names it
  // and the client, with nginx as its server.
  void PublishCore() {
    Source("readme.txt", "version 1\n");
    Source("data/core.dat", GameData(200000, 1));
    site_.Publish("core", source_, {"readme.txt", "data/core.dat"}, "zlib");
    ServeSignedCommandFile({"127.0.0.1"});
  }

  // A command file of the runner's platform for these servers (host:port
  // each), the update "core" and the client.
  void ServeSignedCommandFile(const std::vector<std::string>& servers) {
    std::vector<std::string> lines;
    for (const std::string& server : servers)
      lines.push_back("server " + server);
    lines.push_back(Keyword("update") + " core");
    lines.push_back("run " + Client());
    site_.WriteCommandFile(CommandFile(lines));
  }

  // Signs the site (or the one in `folder`) with the publisher, for
  // `site_name` ("": no site line).
  void Sign(int serial, const std::string& key = TestKey("first"),
            const std::string& site_name = TARVOLEN_TEST_SITE_NAME,
            const std::string& folder = "") {
    ChildProcess::Options options;
    options.program = PublisherPath();
    options.arguments = {
        "sign",      "--key", key, "--serial", std::to_string(serial),
        "--expires", kLater};
    if (!site_name.empty()) {
      options.arguments.insert(options.arguments.end(), {"--site", site_name});
    }
    options.arguments.push_back(folder.empty() ? site_.folder() : folder);
    ChildProcess publisher(options);
    ASSERT_TRUE(publisher.WaitForExit(kRunTimeoutMs));
    ASSERT_EQ(publisher.exit_code(), 0) << publisher.Errors();
  }

  // Removes the block indexes the publisher wrote beside the archives, so
  // that the site is fetched as sites without them are.
  void DropIndexes() {
    for (const auto& entry : fs::directory_iterator(site_.folder())) {
      if (entry.path().extension() == ".blocks") fs::remove(entry.path());
    }
  }

  // Writes a manifest of the site for the test site that the publisher
  // would not sign.
  void WriteManifest(int64_t serial, int64_t expires, const std::string& key) {
    site_.WriteSignedManifest(TARVOLEN_TEST_SITE_NAME, serial, expires, key);
  }

  // The native launcher with keys, run to its end; its exit code.
  int RunSigned() { return RunLauncher({}, TARVOLEN_SIGNED_LAUNCHER_PATH); }

  // The client of the n-th start (from 1) and its first argument, on either
  // platform; empty if the client never records the start.
  std::vector<std::string> Started(int n) {
    std::vector<std::string> words;
    if (wine()) {
      std::istringstream line(CommandLine(n));
      for (std::string word; words.size() < 2 && line >> word;) {
        words.push_back(word);
      }
    } else {
      words = Launch(n);
      if (words.size() > 2) words.resize(2);
    }
    return words;
  }

  // An empty game folder with the folders of the game's files.
  void NewGameFolder() {
    RemoveGameFolder();
    fs::create_directories(game_ + "/data");
  }

  std::string SiteFile(const std::string& name) {
    return ReadFileOrDie(site_.folder() + "/" + name);
  }

  const std::string archive_ = ArchiveLocalName("core");
};

// The scenarios of the native launcher alone.
class SignedSiteTest : public SignedSiteFixture {};

// The scenarios of both platforms, run by the runner of the test process.
class SignedRunTest : public SignedSiteFixture,
                      public ::testing::WithParamInterface<RunnerKind> {
 protected:
  RunnerKind Kind() const override { return GetParam(); }
};

TEST_P(SignedRunTest, ASignedSiteUpdatesAsBeforeAndAfterAKeyRotation) {
  PublishCore();
  Sign(1);
  StartNginx();
  InstallClient(Client());

  ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;
  EXPECT_EQ(ReadFileOrDie(game_ + "/readme.txt"), "version 1\n");
  EXPECT_EQ(ReadFileOrDie(game_ + "/data/core.dat"), GameData(200000, 1));
  EXPECT_EQ(Started(1),
            (std::vector<std::string>{Client(), "-launcher=Lch-TS-20081214"}));
  EXPECT_TRUE(
      LogHas("Downloading tarvolen.lc from update2.tarvolen.example\n"
             "Downloading tarvolen.manifest from "
             "update2.tarvolen.example\n"))
      << Log();
  EXPECT_FALSE(LogHas("Warning: ")) << Log();
  EXPECT_EQ(ReadFileOrDie(game_ + "/tarvolen.manifest"),
            SiteFile("tarvolen.manifest"));
  EXPECT_EQ(ReadFileOrDie(game_ + "/tarvolen.serial"), "1\n");
  EXPECT_TRUE(TemporaryFiles().empty());

  // The site signed with the second built-in key: the archive is current.
  Sign(2, TestKey("second"));
  ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;
  EXPECT_TRUE(LogHas("Existing file matches download.  Skipping core\n"));
  EXPECT_FALSE(LogHas("Warning: ")) << Log();
  EXPECT_EQ(ReadFileOrDie(game_ + "/tarvolen.serial"), "2\n");
  std::vector<std::string> second = Started(2);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second[0], Client());
}

// The first "download: " line of the last run's batch lines, or "".
std::string FirstDownloadLine(const std::string& lines) {
  size_t at = lines.find("\ndownload: ");
  if (at == std::string::npos) return "";
  return lines.substr(at + 1, lines.find('\n', at + 1) - at - 1);
}

TEST_F(SignedSiteTest, TheDownloadLineTakesItsTotalFromTheManifest) {
  // Two archives of incompressible data.
  Source("data/core.dat", NoiseData(300000, 1));
  Source("data/extra.dat", NoiseData(100000, 2));
  site_.Publish("core", source_, {"data/core.dat"}, "raw");
  site_.Publish("extra", source_, {"data/extra.dat"}, "raw");
  const int64_t core_size =
      static_cast<int64_t>(SiteFile(ArchiveLocalName("core")).size());
  const int64_t extra_size =
      static_cast<int64_t>(SiteFile(ArchiveLocalName("extra")).size());
  site_.WriteCommandFile("server 127.0.0.1\n" + UpdateKeyword() + " core\n" +
                         UpdateKeyword() + " extra\nrun client\n");
  Sign(1);
  StartNginx();
  InstallClient();

  // From the first bytes on, the total is both archives' (the manifest's
  // sizes), not the first response's Content-Length.
  ASSERT_EQ(RunSigned(), 0) << last_errors_;
  const std::string both =
      " of " + FormatByteSize(core_size + extra_size) + ", ";
  EXPECT_NE(FirstDownloadLine(last_errors_).find(both), std::string::npos)
      << last_errors_;

  // Only "extra" changed: "core" is current and drops out of the total.
  Source("data/extra.dat", NoiseData(100000, 3));
  fs::remove(site_.folder() + "/" + ArchiveLocalName("extra"));
  site_.Publish("extra", source_, {"data/extra.dat"}, "raw");
  Sign(2);
  ASSERT_EQ(RunSigned(), 0) << last_errors_;
  ASSERT_TRUE(LogHas("Existing file matches download.  Skipping core\n"));
  const std::string extra = " of " + FormatByteSize(extra_size) + ", ";
  EXPECT_NE(FirstDownloadLine(last_errors_).find(extra), std::string::npos)
      << last_errors_;

  // Nothing to download: no download line at all.
  ASSERT_EQ(RunSigned(), 0) << last_errors_;
  EXPECT_EQ(FirstDownloadLine(last_errors_), "") << last_errors_;
}

// With nothing the keys vouch for, the command file is unreadable: the
// fallback client starts and nothing of the site is extracted or started.
TEST_P(SignedRunTest, NoCommandFileOrArchiveIsTakenWithoutAValidManifest) {
  PublishCore();
  StartNginx();
  const std::string stranger = root_.path() + "/stranger";
  {
    ChildProcess::Options options;
    options.program = PublisherPath();
    options.arguments = {"keygen", "--out", stranger};
    ChildProcess keygen(options);
    ASSERT_TRUE(keygen.WaitForExit(kRunTimeoutMs));
    ASSERT_EQ(keygen.exit_code(), 0) << keygen.Errors();
  }
  const int64_t now = NewNativeClock()->UtcSeconds();
  const std::string command_file = SiteFile("tarvolen.lc");
  const std::string site_name = TARVOLEN_TEST_SITE_NAME;
  struct Case {
    const char* what;
    std::function<void()> make;
    std::vector<std::string> warnings;
    bool manifest_accepted = false;
  } cases[] = {
      {"the command file changed after signing",
       [&] {
         Sign(1);
         site_.WriteCommandFile(command_file + CommandFile({"run other"}));
       },
       {"Warning: downloaded file tarvolen.lc does not match "
        "tarvolen.manifest\n",
        "Warning: Unable to fetch tarvolen.lc and tarvolen.manifest. Giving "
        "up...\n",
        kNoManifest}},
      {"signed by a key not built in",
       [&] { Sign(1, stranger + ".key"); },
       {"Warning: downloaded file tarvolen.manifest is not signed by a "
        "built-in key\n",
        kNoManifest}},
      {"signed for another site",
       [&] { Sign(1, TestKey("first"), site_name + ".staging"); },
       {"Warning: downloaded file tarvolen.manifest is for site " + site_name +
            ".staging, not site " + site_name + "\n",
        kNoManifest}},
      {"signed for no site",
       [&] { Sign(1, TestKey("first"), ""); },
       {"Warning: downloaded file tarvolen.manifest names no site, not site " +
            site_name + "\n",
        kNoManifest}},
      {"expired a minute ago",
       [&] { WriteManifest(1, now - 60, TestKey("first")); },
       {"Warning: downloaded file tarvolen.manifest expired at " +
            FormatUtcTime(now - 60) + "\n",
        kNoManifest}},
      {"over the size cap",
       [&] {
         WriteFileOrDie(site_.folder() + "/tarvolen.manifest",
                        std::string(1024 * 1024 + 1, '\n'));
       },
       {"Warning: downloaded file tarvolen.manifest is larger than 1048576 "
        "bytes\n",
        kNoManifest}},
      {"no manifest",
       [] {},
       {"Warning: Unable to fetch tarvolen.lc and tarvolen.manifest. Giving "
        "up...\n",
        kNoManifest}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewGameFolder();
    InstallClient(Client());
    InstallClient(runner_->DefaultClient());
    fs::remove(site_.folder() + "/tarvolen.manifest");
    site_.WriteCommandFile(command_file);
    c.make();

    RunToFatalStop({}, "Fatal: No servers defined in tarvolen.lc");
    for (const std::string& warning : c.warnings) {
      EXPECT_TRUE(LogHas(warning)) << warning << Log();
    }
    EXPECT_EQ(Started(1),
              (std::vector<std::string>{runner_->DefaultClient(),
                                        "-launcher=FALLBACK-TS-20081214"}));
    EXPECT_FALSE(FileExists(ClientRecord(2)));
    std::string log = Log();
    ASSERT_GE(log.size(), sizeof(kNoServers) - 1);
    EXPECT_EQ(log.substr(log.size() - (sizeof(kNoServers) - 1)), kNoServers);
    EXPECT_FALSE(FileExists(game_ + "/" + archive_));
    EXPECT_FALSE(FileExists(game_ + "/readme.txt"));
    EXPECT_EQ(FileExists(game_ + "/tarvolen.serial"), c.manifest_accepted);
    EXPECT_EQ(LogHas(kNoManifest), !c.manifest_accepted);
  }
}

TEST_F(SignedSiteTest, ALocalCommandFileBringsInNoUnverifiedArchive) {
  PublishCore();  // and no manifest
  StartNginx();
  InstallClient();
  WriteFileOrDie(game_ + "/developer.lc", SiteFile("tarvolen.lc"));

  EXPECT_EQ(RunSigned(), 2) << last_errors_;
  const std::string fatal =
      "\nFatal: No valid tarvolen.manifest to verify core with\n";
  std::string log = Log();
  ASSERT_GE(log.size(), fatal.size());
  EXPECT_EQ(log.substr(log.size() - fatal.size()), fatal);
  EXPECT_FALSE(LogHas("Downloading core")) << log;
  EXPECT_FALSE(FileExists(game_ + "/readme.txt"));
  EXPECT_FALSE(ClientStarted());
}

TEST_F(SignedSiteTest, AReplayedOlderSiteIsRefused) {
  PublishCore();
  DropIndexes();
  Sign(3);
  const std::vector<std::string> files = {"tarvolen.lc", "tarvolen.manifest",
                                          archive_};
  std::vector<std::string> old;
  for (const std::string& name : files) old.push_back(SiteFile(name));
  Source("readme.txt", "version 2\n");
  site_.Publish("core", source_, {"readme.txt", "data/core.dat"}, "zlib");
  site_.WriteCommandFile(SiteFile("tarvolen.lc") + "; version 2\n");
  DropIndexes();
  Sign(5);
  StartNginx();
  InstallClient();
  InstallClient(test_settings::kDefaultClient);
  ASSERT_EQ(RunSigned(), 0) << last_errors_;
  ASSERT_EQ(ReadFileOrDie(game_ + "/readme.txt"), "version 2\n");
  ASSERT_EQ(ReadFileOrDie(game_ + "/tarvolen.serial"), "5\n");
  const FolderContents installed = GameFiles();

  const std::string command_file = ReadFileOrDie(game_ + "/tarvolen.lc");

  // A mirror that hands out the older, once validly signed, site: its pair
  // never replaces the one kept from the run before, which still stands,
  // and its archive is refused on every server, cycle after cycle.
  for (size_t i = 0; i < files.size(); ++i) {
    WriteFileOrDie(site_.folder() + "/" + files[i], old[i]);
  }
  std::unique_ptr<ChildProcess> launcher =
      StartLauncher({}, TARVOLEN_SIGNED_LAUNCHER_PATH);
  const std::string refused = "Warning: downloaded file " + archive_ +
                              " does not match " + "tarvolen.manifest\n";
  ASSERT_TRUE(WaitUntil([&] { return LogCount(refused) >= 3; }, 30000))
      << Log();
  launcher->Signal(SIGTERM);
  ASSERT_TRUE(launcher->WaitForExit(10000));
  EXPECT_TRUE(
      LogHas("Warning: downloaded file tarvolen.manifest has serial 3, "
             "lower than serial 5 accepted before\n"))
      << Log();
  EXPECT_FALSE(LogHas(kNoManifest)) << Log();
  EXPECT_FALSE(LogHas("Warning: tarvolen.lc does not match")) << Log();
  EXPECT_EQ(ReadFileOrDie(game_ + "/tarvolen.lc"), command_file);
  // Less the download the end may have cut off.
  FolderContents left = GameFiles();
  left.erase("TMP" + archive_);
  EXPECT_TRUE(left == installed);
  EXPECT_FALSE(FileExists(game_ + "/launch-2.args"));
}

TEST_P(SignedRunTest, AnArchiveThatDoesNotMatchIsNeitherKeptNorExtracted) {
  PublishCore();
  const std::string good = SiteFile(archive_);
  // A well-formed archive of "core" that the game maker never signed.
  Source("readme.txt", "tampered\n");
  Source("data/evil.dat", "evil\n");
  Site tampered_site(root_.path() + "/tampered");
  tampered_site.Publish("core", source_, {"readme.txt", "data/evil.dat"});
  const std::string tampered =
      ReadFileOrDie(tampered_site.folder() + "/" + archive_);

  HttpTestServer mirror1;  // index 0: tried last
  HttpTestServer mirror2;  // index 1: tried first
  HttpTestServer mirror3;  // then index 2
  mirror1.Serve("/" + archive_, FileReply(good));
  // Neither announces its size, which would fail it on its headers: their
  // bodies are judged.
  Reply tampered_reply = FileReply(tampered);
  tampered_reply.length = Reply::Length::kNone;
  mirror2.Serve("/" + archive_, tampered_reply);
  // The signed archive with a long tail: cut off once it is too long.
  Reply long_reply = FileReply(good + std::string(4 << 20, 't'));
  long_reply.length = Reply::Length::kNone;
  mirror3.Serve("/" + archive_, long_reply);
  ServeSignedCommandFile({"mirror1.test:" + std::to_string(mirror1.port()),
                          "mirror2.test:" + std::to_string(mirror2.port()),
                          "mirror3.test:" + std::to_string(mirror3.port())});
  Sign(1);
  StartNginx();
  InstallClient(Client());
  // The tampered archive is also the local copy, as if an earlier launcher
  // without keys had taken it: it matches what mirror2 offers.
  WriteFileOrDie(game_ + "/" + archive_, tampered);

  ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;
  EXPECT_TRUE(LogHas("Warning: local file " + archive_ +
                     " does not match tarvolen.manifest\n"))
      << Log();
  EXPECT_TRUE(LogHas("Warning: downloaded file " + archive_ +
                     " does not match tarvolen.manifest\n"))
      << Log();
  EXPECT_TRUE(LogHas("Warning: downloaded file " + archive_ +
                     " is larger than tarvolen.manifest says\n"))
      << Log();
  EXPECT_FALSE(LogHas("Existing file matches download.")) << Log();
  EXPECT_EQ(mirror2.RequestCount("/" + archive_), 1);
  EXPECT_EQ(mirror3.RequestCount("/" + archive_), 1);
  EXPECT_EQ(mirror1.RequestCount("/" + archive_), 1);
  EXPECT_EQ(ReadFileOrDie(game_ + "/" + archive_), good);
  EXPECT_EQ(ReadFileOrDie(game_ + "/readme.txt"), "version 1\n");
  EXPECT_FALSE(FileExists(game_ + "/data/evil.dat"));
  EXPECT_TRUE(TemporaryFiles().empty());
  EXPECT_TRUE(WaitForClient());
}

TEST_F(SignedSiteTest, AnArchiveTheManifestDoesNotListIsNeverTaken) {
  PublishCore();
  Sign(1);
  // Named by a local file, served by a mirror, signed by nobody.
  Source("extra.txt", "extra\n");
  Site extra_site(root_.path() + "/extra");
  const std::string extra = extra_site.Publish("extra", source_, {"extra.txt"});
  HttpTestServer mirror;
  mirror.Serve("/" + extra,
               FileReply(ReadFileOrDie(extra_site.folder() + "/" + extra)));
  WriteFileOrDie(game_ + "/alteredclient.lc",
                 "server mirror1.test:" + std::to_string(mirror.port()) + "\n" +
                     UpdateKeyword() + " extra\n");
  StartNginx();
  InstallClient();

  std::unique_ptr<ChildProcess> launcher =
      StartLauncher({}, TARVOLEN_SIGNED_LAUNCHER_PATH);
  const std::string refused =
      "Warning: " + extra + " is not listed in tarvolen.manifest\n";
  ASSERT_TRUE(WaitUntil([&] { return LogCount(refused) >= 3; }, 20000))
      << Log();
  launcher->Signal(SIGTERM);
  ASSERT_TRUE(launcher->WaitForExit(10000));
  EXPECT_EQ(ReadFileOrDie(game_ + "/readme.txt"), "version 1\n");
  EXPECT_FALSE(FileExists(game_ + "/extra.txt"));
  EXPECT_FALSE(FileExists(game_ + "/" + extra));
  EXPECT_FALSE(ClientStarted());
}

// Runs without keys against the same site, first unsigned, then signed:
// the same requests and the same log, and nothing of the manifest. The
// launcher with keys, on the same site, shows what the comparison sees.
TEST_F(SignedSiteTest, WithoutKeysAManifestChangesNothing) {
  PublishCore();
  HttpTestServer mirror;
  mirror.Serve("/" + archive_, FileReply(SiteFile(archive_)));
  ServeCommandFile({"mirror1.test:" + std::to_string(mirror.port())});
  StartNginx();
  const std::string access_log = root_.path() + "/nginx/access.log";
  struct Outcome {
    std::string log;
    std::vector<std::string> requests;
    std::string access;
  };
  auto run = [&](const std::string& program) {
    NewGameFolder();
    InstallClient();
    WriteFileOrDie(access_log, "");
    size_t before = mirror.Requests().size();
    EXPECT_EQ(RunLauncher({}, program), 0) << last_errors_;
    EXPECT_FALSE(Launch(1).empty());
    Outcome result{Log(), {}, ReadFileOrDie(access_log)};
    std::vector<std::string> requests = mirror.Requests();
    for (size_t i = before; i < requests.size(); ++i) {
      result.requests.push_back(WithoutCacheBuster(requests[i]));
    }
    return result;
  };

  const Outcome unsigned_site = run(LauncherPath());
  DropIndexes();
  Sign(1);
  const Outcome signed_site = run(LauncherPath());
  EXPECT_EQ(signed_site.log, unsigned_site.log);
  EXPECT_EQ(signed_site.requests, unsigned_site.requests);
  ASSERT_EQ(signed_site.requests.size(), 1u);
  EXPECT_EQ(signed_site.requests[0],
            "GET /" + archive_ +
                "?# HTTP/1.1\r\nUser-Agent: Tessary/20081214\r\nHost: "
                "mirror1.test\r\nPragma: no-cache\r\nCache-Control: "
                "no-cache\r\nAccept: */*\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(signed_site.access.find("tarvolen.manifest"), std::string::npos)
      << signed_site.access;
  EXPECT_NE(signed_site.access.find("GET /tarvolen.lc?"), std::string::npos)
      << signed_site.access;
  EXPECT_FALSE(FileExists(game_ + "/tarvolen.manifest"));
  EXPECT_FALSE(FileExists(game_ + "/tarvolen.serial"));

  const Outcome with_keys = run(TARVOLEN_SIGNED_LAUNCHER_PATH);
  EXPECT_NE(with_keys.log, unsigned_site.log);
  EXPECT_NE(with_keys.access.find("GET /tarvolen.manifest?"), std::string::npos)
      << with_keys.access;
  EXPECT_EQ(with_keys.requests, unsigned_site.requests);
}

// A release tried on a launcher with keys before the players see it: the
// staging site under /staging/ of the main one, signed with the same key
// for the same site, and a developer.lc that names it.
class StagingFixture : public SignedSiteFixture {
 protected:
  static constexpr char kStaging[] = "/staging/";

  // The main site's first version, installed by one run: tarvolen.serial 5.
  void InstallRelease() {
    PublishCore();
    Sign(5);
    StartNginx();
    InstallClient(Client());
    ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;
    ASSERT_EQ(ReadFileOrDie(game_ + "/readme.txt"), "version 1\n");
    ASSERT_EQ(ReadFileOrDie(game_ + "/tarvolen.serial"), "5\n");
    main_manifest_ = SiteFile("tarvolen.manifest");
  }

  // The next version of "core" on the staging site with the release's
  // command file, unsigned, and the developer.lc that names the site.
  void PublishStaging() {
    Source("readme.txt", "version 2\n");
    staging_.Publish("core", source_, {"readme.txt", "data/core.dat"}, "zlib");
    staging_.WriteCommandFile(SiteFile("tarvolen.lc"));
    WriteFileOrDie(
        game_ + "/developer.lc",
        CommandFile({"server update1.tarvolen.example" + std::string(kStaging),
                     Keyword("update") + " core", "run " + Client()}));
  }

  void SignStaging(int serial) {
    Sign(serial, TestKey("first"), TARVOLEN_TEST_SITE_NAME, staging_.folder());
  }

  std::string StagingFile(const std::string& name) {
    return ReadFileOrDie(staging_.folder() + "/" + name);
  }

  Site staging_{site_.folder() + kStaging};
  std::string main_manifest_;
};

// The staging scenarios of the native launcher alone.
class StagingSiteTest : public StagingFixture {};

// The staging scenarios of both platforms.
class StagingRunTest : public StagingFixture,
                       public ::testing::WithParamInterface<RunnerKind> {
 protected:
  RunnerKind Kind() const override { return GetParam(); }
};

TEST_P(StagingRunTest, AStagingSiteIsInstalledAndThePlayersRunStaysAsItWas) {
  InstallRelease();
  PublishStaging();
  // Below the main serial: the staging serial is counted apart.
  SignStaging(3);

  ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;
  EXPECT_EQ(ReadFileOrDie(game_ + "/readme.txt"), "version 2\n");
  EXPECT_TRUE(
      LogHas("Downloading staging tarvolen.manifest from "
             "update1.tarvolen.example\n"
             "Using staging tarvolen.manifest serial 3 from the servers of "
             "developer.lc\n"))
      << Log();
  EXPECT_FALSE(LogHas("Warning: ")) << Log();
  EXPECT_EQ(Started(2),
            (std::vector<std::string>{Client(), "-launcher=Dev-TS-20081214"}));
  EXPECT_EQ(ReadFileOrDie(game_ + "/developer.manifest"),
            StagingFile("tarvolen.manifest"));
  EXPECT_EQ(ReadFileOrDie(game_ + "/developer.serial"), "3\n");
  EXPECT_EQ(ReadFileOrDie(game_ + "/tarvolen.manifest"), main_manifest_);
  EXPECT_EQ(ReadFileOrDie(game_ + "/tarvolen.serial"), "5\n");
  EXPECT_TRUE(TemporaryFiles().empty());

  // The player's run: the main site's manifest and release again, and the
  // staging files neither read nor changed.
  fs::remove(game_ + "/developer.lc");
  ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;
  EXPECT_EQ(ReadFileOrDie(game_ + "/readme.txt"), "version 1\n");
  EXPECT_FALSE(LogHas("staging")) << Log();
  EXPECT_FALSE(LogHas("Warning: ")) << Log();
  EXPECT_EQ(Started(3),
            (std::vector<std::string>{Client(), "-launcher=Lch-TS-20081214"}));
  EXPECT_EQ(ReadFileOrDie(game_ + "/tarvolen.manifest"), main_manifest_);
  EXPECT_EQ(ReadFileOrDie(game_ + "/tarvolen.serial"), "5\n");
  EXPECT_EQ(ReadFileOrDie(game_ + "/developer.manifest"),
            StagingFile("tarvolen.manifest"));
  EXPECT_EQ(ReadFileOrDie(game_ + "/developer.serial"), "3\n");
}

// The main site's manifest never stands in for the staging one: without a
// staging manifest that verifies, nothing of the staging site is taken.
TEST_P(StagingRunTest, AStagingManifestThatDoesNotVerifyBringsInNothing) {
  InstallRelease();
  PublishStaging();
  const FolderContents installed = GameFiles();
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string warning;
    std::string serial_after;  // developer.serial
  } cases[] = {
      {"lower than the staging serial",
       [&] {
         SignStaging(3);
         WriteFileOrDie(game_ + "/developer.serial", "4\n");
       },
       "Warning: downloaded staging tarvolen.manifest has serial 3, lower "
       "than serial 4 accepted before\n",
       "4\n"},
      {"changed after signing",
       [&] {
         SignStaging(6);
         std::string text = StagingFile("tarvolen.manifest");
         text.replace(text.find("serial 6"), 8, "serial 7");
         WriteFileOrDie(staging_.folder() + "/tarvolen.manifest", text);
       },
       "Warning: downloaded staging tarvolen.manifest is not signed by a "
       "built-in key\n",
       ""},
      {"unsigned", [] {},
       "Warning: Could not download staging tarvolen.manifest, giving "
       "up...\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(staging_.folder() + "/tarvolen.manifest");
    fs::remove(game_ + "/developer.serial");
    fs::remove(game_ + "/tessary.bug");  // the last case's fatal stop
    c.make();

    RunToFatalStop({}, "Fatal: No valid tarvolen.manifest to verify core with");
    EXPECT_TRUE(LogHas(c.warning)) << Log();
    EXPECT_TRUE(
        LogHas("Warning: No valid staging tarvolen.manifest: the updates of "
               "developer.lc are not trusted\n"))
        << Log();
    EXPECT_FALSE(LogHas("Downloading core")) << Log();
    EXPECT_FALSE(FileExists(ClientRecord(2)));
    EXPECT_EQ(ReadFileOrDie(game_ + "/tarvolen.manifest"), main_manifest_);
    EXPECT_EQ(ReadFileOrDie(game_ + "/tarvolen.serial"), "5\n");
    EXPECT_FALSE(FileExists(game_ + "/developer.manifest"));
    EXPECT_EQ(FileExists(game_ + "/developer.serial")
                  ? ReadFileOrDie(game_ + "/developer.serial")
                  : "",
              c.serial_after);
    FolderContents left = GameFiles();
    left.erase("developer.serial");
    FolderContents expected = installed;
    expected.erase("developer.serial");
    EXPECT_TRUE(left == expected);
  }
}

// An archive packed again after the staging site was signed is held to the
// staging manifest, cycle after cycle, and named as such.
TEST_F(StagingSiteTest,
       AnArchiveRepackedAfterSigningIsHeldToTheStagingManifest) {
  InstallRelease();
  PublishStaging();
  SignStaging(6);
  const size_t signed_size = StagingFile(archive_).size();
  Source("readme.txt", "version 3\n" + NoiseData(20000, 3));
  staging_.Publish("core", source_, {"readme.txt", "data/core.dat"}, "zlib");

  std::unique_ptr<ChildProcess> launcher =
      StartLauncher({}, TARVOLEN_SIGNED_LAUNCHER_PATH);
  // Refused on its Content-Length, before a byte of it is read.
  const std::string refused = "Warning: Download of " + archive_ +
                              " from update1.tarvolen.example is " +
                              std::to_string(StagingFile(archive_).size()) +
                              " bytes, not " + std::to_string(signed_size) +
                              "\n";
  ASSERT_TRUE(WaitUntil([&] { return LogCount(refused) >= 3; }, 30000))
      << Log();
  launcher->Signal(SIGTERM);
  ASSERT_TRUE(launcher->WaitForExit(10000));
  EXPECT_TRUE(
      LogHas("Using staging tarvolen.manifest serial 6 from the "
             "servers of developer.lc\n"))
      << Log();
  EXPECT_EQ(ReadFileOrDie(game_ + "/readme.txt"), "version 1\n");
  EXPECT_EQ(ReadFileOrDie(game_ + "/tarvolen.serial"), "5\n");
  EXPECT_EQ(ReadFileOrDie(game_ + "/developer.serial"), "6\n");
  EXPECT_FALSE(FileExists(ClientRecord(2)));
}

// A launcher without keys reads developer.lc as it always did: a signed
// staging site changes neither its requests nor its log, and it keeps no
// staging file.
TEST_F(StagingSiteTest, WithoutKeysAStagingManifestChangesNothing) {
  PublishCore();
  StartNginx();
  PublishStaging();
  const std::string developer_file = ReadFileOrDie(game_ + "/developer.lc");
  const std::string access_log = root_.path() + "/nginx/access.log";
  struct Outcome {
    std::string log;
    std::string access;
  };
  auto run = [&] {
    NewGameFolder();
    InstallClient();
    WriteFileOrDie(game_ + "/developer.lc", developer_file);
    WriteFileOrDie(access_log, "");
    EXPECT_EQ(RunLauncher({}, LauncherPath()), 0) << last_errors_;
    EXPECT_EQ(ReadFileOrDie(game_ + "/readme.txt"), "version 2\n");
    EXPECT_FALSE(FileExists(game_ + "/developer.manifest"));
    EXPECT_FALSE(FileExists(game_ + "/developer.serial"));
    return Outcome{Log(), ReadFileOrDie(access_log)};
  };

  const Outcome unsigned_site = run();
  SignStaging(3);
  const Outcome signed_site = run();
  EXPECT_EQ(signed_site.log, unsigned_site.log);
  EXPECT_FALSE(LogHas("staging")) << signed_site.log;
  EXPECT_EQ(signed_site.access.find("tarvolen.manifest"), std::string::npos)
      << signed_site.access;
  EXPECT_NE(signed_site.access.find("GET /staging/" + archive_),
            std::string::npos)
      << signed_site.access;
}

// A site whose list names a staged release in next/ and a channel in beta/,
// each a signed folder of the site whose command file names it as server.
class ReleaseRunTest : public SignedSiteFixture,
                       public ::testing::WithParamInterface<RunnerKind> {
 protected:
  RunnerKind Kind() const override { return GetParam(); }

  // The version `version` of "core" in the folder `site`, signed with
  // `serial`.
  void PublishRelease(Site& site, const std::string& path, int version,
                      int serial) {
    Source("readme.txt", "version " + std::to_string(version) + "\n");
    site.Publish("core", source_, {"readme.txt", "data/core.dat"}, "zlib");
    site.WriteCommandFile(
        CommandFile({"server update1.tarvolen.example/" + path,
                     Keyword("update") + " core", "run " + Client()}));
    Sign(serial, TestKey("first"), TARVOLEN_TEST_SITE_NAME, site.folder());
  }

  // Signs the main site with `serial` and the list `list` gives.
  void SignMain(int serial, const std::vector<std::string>& list) {
    ChildProcess::Options options;
    options.program = PublisherPath();
    options.arguments = {"sign",
                         "--key",
                         TestKey("first"),
                         "--serial",
                         std::to_string(serial),
                         "--expires",
                         kLater,
                         "--site",
                         TARVOLEN_TEST_SITE_NAME};
    options.arguments.insert(options.arguments.end(), list.begin(), list.end());
    options.arguments.push_back(site_.folder());
    ChildProcess publisher(options);
    ASSERT_TRUE(publisher.WaitForExit(kRunTimeoutMs));
    ASSERT_EQ(publisher.exit_code(), 0) << publisher.Errors();
  }

  // The main release, version 1 with serial 5, and the two others.
  void PublishSite() {
    Source("data/core.dat", GameData(200000, 1));
    PublishRelease(next_, "next/", 2, 6);
    PublishRelease(beta_, "beta/", 3, 8);
    PublishCore();
  }

  // Runs the launcher to its end and waits for the client it started to
  // record its start, so that nothing writes into the game folder after
  // this returns; the version it installed.
  std::string RunVersion() {
    EXPECT_EQ(Run()->exit_code(), 0) << last_errors_;
    EXPECT_FALSE(Started(++runs_in_folder_).empty())
        << "the client of run " << runs_in_folder_ << " recorded no start";
    std::string readme;
    return ReadFile(game_ + "/readme.txt", &readme) ? readme : "";
  }

  // A new game folder, whose clients count from 1 again.
  void NewGameFolder() {
    SignedSiteFixture::NewGameFolder();
    runs_in_folder_ = 0;
  }

  std::string AccessLog() { return ReadFileOrDie(access_log_); }

  Site next_{site_.folder() + "/next"};
  Site beta_{site_.folder() + "/beta"};
  int runs_in_folder_ = 0;
  const std::string access_log_ = root_.path() + "/nginx/access.log";
};

TEST_P(ReleaseRunTest, AStagedReleaseAt0And100PercentThenHalted) {
  PublishSite();
  SignMain(5, {"--rollout", "next/", "0"});
  StartNginx();
  InstallClient(Client());

  EXPECT_EQ(RunVersion(), "version 1\n");
  EXPECT_FALSE(LogHas("Warning: ")) << Log();
  EXPECT_EQ(AccessLog().find("/next/"), std::string::npos) << AccessLog();
  EXPECT_FALSE(FileExists(game_ + "/tarvolen.id"));

  SignMain(5, {"--rollout", "next/", "100"});
  EXPECT_EQ(RunVersion(), "version 2\n");
  EXPECT_TRUE(
      LogHas("Downloading next/tarvolen.lc from "
             "update2.tarvolen.example\n"
             "Downloading next/tarvolen.manifest from "
             "update2.tarvolen.example\n"
             "Using the release of next/ serial 6\n"))
      << Log();
  EXPECT_FALSE(LogHas("Warning: ")) << Log();
  EXPECT_EQ(ReadFileOrDie(game_ + "/tarvolen.release"), "next/ 6\n");
  EXPECT_EQ(ReadFileOrDie(game_ + "/tarvolen.paths.serial"), "next/ 6\n");
  EXPECT_EQ(ReadFileOrDie(game_ + "/tarvolen.serial"), "5\n");

  // Halted, with its folder still served and then gone: the installation
  // stays on it, silently.
  SignMain(5, {"--rollout", "next/", "0"});
  EXPECT_EQ(RunVersion(), "version 2\n");
  EXPECT_FALSE(LogHas("Warning: ")) << Log();
  SignMain(5, {});
  fs::rename(next_.folder(), root_.path() + "/next-gone");
  EXPECT_EQ(RunVersion(), "version 2\n");
  EXPECT_TRUE(LogHas("Using the release of next/ serial 6\n")) << Log();
  EXPECT_FALSE(LogHas("Warning: ")) << Log();

  // A main release above it takes its place.
  Source("readme.txt", "version 4\n");
  site_.Publish("core", source_, {"readme.txt", "data/core.dat"}, "zlib");
  SignMain(7, {});
  EXPECT_EQ(RunVersion(), "version 4\n");
  EXPECT_FALSE(LogHas("Using the release")) << Log();
  EXPECT_FALSE(FileExists(game_ + "/tarvolen.release"));
  EXPECT_TRUE(TemporaryFiles().empty());
}

// At 50 percent the installations whose tarvolen.id falls in the share
// take the staged release, and keep taking it.
TEST_P(ReleaseRunTest, AStagedReleaseAt50PercentByTheInstallationsNumber) {
  PublishSite();
  SignMain(5, {"--rollout", "next/", "50"});
  StartNginx();
  const struct {
    const char* id;
    const char* version;
  } kInstallations[] = {
      {"0000000000000000\n", "version 2\n"},  // 0 modulo 100
      {"0000000000000031\n", "version 2\n"},  // 49
      {"0000000000000032\n", "version 1\n"},  // 50
      {"fffffffffffffff9\n", "version 2\n"},  // 9
      {"0000000000000063\n", "version 1\n"},  // 99
  };
  for (const auto& installation : kInstallations) {
    SCOPED_TRACE(installation.id);
    NewGameFolder();
    InstallClient(Client());
    WriteFileOrDie(game_ + "/tarvolen.id", installation.id);
    EXPECT_EQ(RunVersion(), installation.version);
    EXPECT_EQ(RunVersion(), installation.version);
    EXPECT_FALSE(LogHas("Warning: ")) << Log();
    EXPECT_EQ(ReadFileOrDie(game_ + "/tarvolen.id"), installation.id);
  }
}

TEST_P(ReleaseRunTest, AChannelTheSiteOffersAndOneItDoesNot) {
  PublishSite();
  SignMain(5, {"--channel", "beta=beta/", "--rollout", "next/", "0"});
  StartNginx();
  InstallClient(Client());
  WriteFileOrDie(game_ + "/tarvolen.cfg", "channel = beta\n");
  EXPECT_EQ(RunVersion(), "version 3\n");
  EXPECT_TRUE(LogHas("Using the release of beta/ serial 8\n")) << Log();
  EXPECT_FALSE(LogHas("Warning: ")) << Log();

  NewGameFolder();
  InstallClient(Client());
  WriteFileOrDie(game_ + "/tarvolen.cfg", "channel = gamma\n");
  EXPECT_EQ(RunVersion(), "version 1\n");
  EXPECT_TRUE(
      LogHas("Warning: Unknown channel gamma: the main release is used\n"))
      << Log();
  EXPECT_FALSE(LogHas("Using the release")) << Log();
}

TARVOLEN_FOR_EACH_RUNNER(SignedRunTest);
TARVOLEN_FOR_EACH_RUNNER(StagingRunTest);
TARVOLEN_FOR_EACH_RUNNER(ReleaseRunTest);

}  // namespace
}  // namespace tarvolen::testing
