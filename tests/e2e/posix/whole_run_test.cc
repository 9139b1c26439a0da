// The launcher's whole job against real nginx serving a published site, in
// a private network namespace where the built-in web hosts are loopback.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_name.h"
#include "archive/checksum.h"
#include "tests/e2e/posix/game_folder.h"
#include "tests/e2e/posix/launcher_process.h"
#include "tests/e2e/posix/test_settings.h"
#include "tests/support/fakes.h"

namespace tarvolen::testing {
namespace {

namespace fs = std::filesystem;

// The device and inode of a file: the same while the file is kept.
using FileKey = std::pair<dev_t, ino_t>;

// The fixture's private network resolves the built-in web hosts to
// loopback, where nginx serves the site on port 80. Run with each runner.
class WholeRunTest : public RunnerTest {};

FileKey FileId(const std::string& path) {
  struct stat status = {};
  ::stat(path.c_str(), &status);
  return {status.st_dev, status.st_ino};
}

// Three archives (zlib, bzip, raw) fetched and extracted byte-exact into
// folders the game already has, and the client started with the Lch tag,
// the referrer and the launcher's own arguments; a second run finds every
// archive current, keeps it and extracts the entries again.
TEST_P(WholeRunTest, UpdatesEveryArchiveStartsTheClientThenSkipsWhatIsCurrent) {
  const std::string line_end = wine() ? "\r\n" : "\n";
  std::string readme = "plain text" + line_end;
  std::string core = GameData(300000, 1);
  std::string map = GameData(70000, 2);
  std::string script = "#!/bin/sh\necho tool\n";
  std::string tool_data = NoiseData(20000, 5);
  Source("readme.txt", readme);
  Source("data/core.dat", core);
  Source("data/maps/harbor.map", map);
  Source("bin/tool.sh", script);
  Source("bin/tool.dat", tool_data);
  std::vector<std::string> archives = {
      site_.Publish("core", source_, {"readme.txt", "data/core.dat"}, "zlib"),
      site_.Publish("data\\maps", source_, {"data/maps"}, "bzip"),
      site_.Publish("Tools", source_, {"bin/tool.sh", "bin/tool.dat"}, "raw"),
  };
  std::string update = Keyword("update");
  site_.WriteCommandFile(
      CommandFile({"server 127.0.0.1", update + " core", update + " data\\maps",
                   update + " Tools", "run " + Client()}));
  StartNginx();
  InstallClient(Client());
  WriteFileOrDie(game_ + "/ref.txt", "ab-12 x" + line_end);

  std::unique_ptr<LauncherRun> first =
      Run({.posix = {"-window", "two words"}, .windows = "-window  two"});
  ASSERT_EQ(first->exit_code(), 0) << last_errors_;
  EXPECT_FALSE(first->stopped());

  EXPECT_EQ(ReadFileOrDie(game_ + "/readme.txt"), readme);
  EXPECT_EQ(ReadFileOrDie(game_ + "/data/core.dat"), core);
  EXPECT_EQ(ReadFileOrDie(game_ + "/data/maps/harbor.map"), map);
  EXPECT_EQ(ReadFileOrDie(game_ + "/bin/tool.sh"), script);
  EXPECT_EQ(ReadFileOrDie(game_ + "/bin/tool.dat"), tool_data);
  if (!wine()) {
    struct stat status;
    ASSERT_EQ(::stat((game_ + "/bin/tool.sh").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat((game_ + "/readme.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0111, 0u);
  }
  for (const std::string& file : archives) {
    EXPECT_EQ(ReadFileOrDie(game_ + "/" + file),
              ReadFileOrDie(site_.folder() + "/" + file));
  }
  EXPECT_EQ(ReadFileOrDie(game_ + "/tarvolen.lc"),
            ReadFileOrDie(site_.folder() + "/tarvolen.lc"));
  if (wine()) {
    EXPECT_EQ(CommandLine(1),
              "client.exe -launcher=Lch-TS-20081214  -ref=ab12x-window  two");
  } else {
    EXPECT_EQ(Launch(1),
              (std::vector<std::string>{"client", "-launcher=Lch-TS-20081214",
                                        "-ref=ab12x-window", "two words"}));
    EXPECT_EQ(ReadTextFileOrDie(game_ + "/launch-1.nice"), "19\n");
  }
  EXPECT_TRUE(LogHas("Found referer: ab12x\n"));
  // The failover tries the second server of the list first.
  EXPECT_TRUE(
      LogHas("Downloading tarvolen.lc from update2.tarvolen.example\n"));
  EXPECT_TRUE(LogHas("Downloading data\\maps from 127.0.0.1\n"));
  EXPECT_TRUE(
      LogHas("Downloads Complete.  Running Client = " + Client() + "\n"));
  if (wine()) {
    // The log is written in text mode: every line ends in CR LF.
    std::string raw = RawLog();
    for (size_t at = raw.find('\n'); at != std::string::npos;
         at = raw.find('\n', at + 1)) {
      ASSERT_TRUE(at > 0 && raw[at - 1] == '\r') << "at " << at;
    }
  }
  EXPECT_TRUE(TemporaryFiles().empty());

  // The second run, with no own arguments: every archive is current.
  std::vector<FileKey> kept;
  for (const std::string& file : archives)
    kept.push_back(FileId(game_ + "/" + file));
  std::remove((game_ + "/data/core.dat").c_str());
  std::unique_ptr<LauncherRun> second = Run();
  ASSERT_EQ(second->exit_code(), 0) << last_errors_;
  for (const char* name : {"core", "data\\maps", "Tools"}) {
    EXPECT_TRUE(
        LogHas(std::string("Existing file matches download.  Skipping ") +
               name + "\n"))
        << name;
  }
  for (size_t i = 0; i < archives.size(); ++i) {
    EXPECT_EQ(FileId(game_ + "/" + archives[i]), kept[i]) << archives[i];
  }
  // The entries are extracted again, the one removed since included.
  EXPECT_EQ(ReadFileOrDie(game_ + "/data/core.dat"), core);
  if (wine()) {
    EXPECT_EQ(CommandLine(2),
              "client.exe -launcher=Lch-TS-20081214  -ref=ab12x");
  } else {
    EXPECT_EQ(Launch(2),
              (std::vector<std::string>{"client", "-launcher=Lch-TS-20081214",
                                        "-ref=ab12x"}));
  }
  EXPECT_TRUE(TemporaryFiles().empty());
  EXPECT_FALSE(FileExists(game_ + "/launch-3.args") ||
               FileExists(game_ + "/launch-3.cmdline"));
}

// max-download-rate in tarvolen.cfg paces the run: a 1 MiB archive at
// 256 KiB/s takes at least 3.5 s (the bucket starts empty).
TEST_P(WholeRunTest, TheSettingsFilesRateLimitPacesTheDownload) {
  const std::string data = NoiseData(1024 * 1024, 7);
  Source("data/big.dat", data);
  site_.Publish("big", source_, {"data/big.dat"}, "raw");
  site_.WriteCommandFile(CommandFile(
      {"server 127.0.0.1", Keyword("update") + " big", "run " + Client()}));
  StartNginx();
  InstallClient(Client());
  WriteFileOrDie(game_ + "/tarvolen.cfg",
                 "max-download-rate = 256K" + runner_->LineEnd());

  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<LauncherRun> run = Run();
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(run->exit_code(), 0) << last_errors_;
  EXPECT_EQ(ReadFileOrDie(game_ + "/data/big.dat"), data);
  EXPECT_GE(took, std::chrono::milliseconds(3500));
  EXPECT_FALSE(LogHas("Warning: ")) << Log();
}

TARVOLEN_FOR_EACH_RUNNER(WholeRunTest);

// The native launcher's choice of command file and client.
class NativeWholeRunTest : public GameFolderTest {};

TEST_F(NativeWholeRunTest, DeveloperFileIsUsedAndTheMainFileStillFetched) {
  site_.WriteCommandFile("server 127.0.0.1\nrun other\n");
  StartNginx();
  InstallClient("devclient");
  WriteFileOrDie(game_ + "/developer.lc", "server 127.0.0.1\nrun devclient\n");

  ASSERT_EQ(RunLauncher(), 0) << last_errors_;
  EXPECT_EQ(ReadFileOrDie(game_ + "/tarvolen.lc"),
            "server 127.0.0.1\nrun other\n");
  EXPECT_EQ(Launch(1), (std::vector<std::string>{"devclient",
                                                 "-launcher=Dev-TS-20081214"}));
}

TEST_F(NativeWholeRunTest,
       FallbackClientThenAlternateFileUpdatesAndStartsItAgain) {
  Source("readme.txt", "alternate\n");
  site_.Publish("core", source_, {"readme.txt"});
  StartNginx();  // serves no tarvolen.lc
  InstallClient(test_settings::kDefaultClient);
  WriteFileOrDie(game_ + "/alteredclient.lc",
                 "server 127.0.0.1\n" + UpdateKeyword() + " core\n");

  ASSERT_EQ(RunLauncher({"-x"}), 0) << last_errors_;
  std::vector<std::string> fallback = {
      test_settings::kDefaultClient,
      "-launcher=FALLBACK-TS-20081214",
      std::string("-server=") + test_settings::kFallbackGameServer + ":2100",
      "-cache=vellac",
      "-udp",
      "-noprefetch",
      "-ats-x"};
  std::vector<std::string> second = fallback;
  second.push_back("-launcher=Alt-TS-20081214");
  second.push_back("-x");
  // Both clients run side by side, so either may record itself first.
  std::vector<std::vector<std::string>> launches = {Launch(1), Launch(2)};
  std::sort(launches.begin(), launches.end());
  std::vector<std::vector<std::string>> expected = {fallback, second};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(launches, expected);
  EXPECT_EQ(ReadFileOrDie(game_ + "/readme.txt"), "alternate\n");
}

TEST_F(NativeWholeRunTest, FallbackClientThenNoServersIsAFatalStop) {
  StartNginx();  // serves no tarvolen.lc
  InstallClient(test_settings::kDefaultClient);

  EXPECT_EQ(RunLauncher(), 2);
  std::vector<std::string> fallback = Launch(1);
  ASSERT_GE(fallback.size(), 2u);
  EXPECT_EQ(fallback[1], "-launcher=FALLBACK-TS-20081214");
  std::string log = Log();
  const std::string fatal = "\nFatal: No servers defined in tarvolen.lc\n";
  ASSERT_GE(log.size(), fatal.size());
  EXPECT_EQ(log.substr(log.size() - fatal.size()), fatal);
}

TEST_F(NativeWholeRunTest, ADamagedArchiveStopsBeforeTheClientStarts) {
  // A well-formed download whose payload is not an archive of this name.
  std::string payload = GameData(5000, 3);
  DownloadChecksum checksum;
  checksum.Update(payload.data(), payload.size());
  char header[kChecksumHeaderSize + 1];
  checksum.Header(header);
  WriteFileOrDie(site_.folder() + "/" + ArchiveLocalName("core"),
                 std::string(header) + payload);
  site_.WriteCommandFile("server 127.0.0.1\n" + UpdateKeyword() +
                         " core\nrun client\n");
  StartNginx();
  InstallClient("client");

  EXPECT_EQ(RunLauncher(), 2);
  EXPECT_FALSE(ClientStarted());
  EXPECT_TRUE(LogHas("\nFatal: Could not unpack core: Bad File ID\n"));
}

class FallbackWebServerTest : public GameFolderTest {
 protected:
  // No web host resolves; the fallback web server's address is loopback's.
  const char* Hosts() const override { return "127.0.0.1 localhost\n"; }

  void SetUp() override {
    GameFolderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string add = std::string("ip addr add ") +
                      test_settings::kFallbackWebServer + "/32 dev lo";
    ASSERT_EQ(std::system(add.c_str()), 0) << add;
  }
};

TEST_F(FallbackWebServerTest, ServesTheMainCommandFile) {
  site_.WriteCommandFile("server 127.0.0.1\nrun client\n");
  StartNginx();
  InstallClient("client");

  ASSERT_EQ(RunLauncher(), 0) << last_errors_;
  EXPECT_TRUE(
      LogHas("Warning: Could not find web server.  Using fallback server.\n"));
  EXPECT_TRUE(LogHas(std::string("Downloading tarvolen.lc from ") +
                     test_settings::kFallbackWebServer + "\n"));
  std::vector<std::string> launch = Launch(1);
  ASSERT_FALSE(launch.empty());
  EXPECT_EQ(launch[0], "client");
}

}  // namespace
}  // namespace tarvolen::testing
