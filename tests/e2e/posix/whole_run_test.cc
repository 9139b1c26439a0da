// The launcher's whole job against real nginx serving a published site, in
// a private network namespace where the built-in web hosts are loopback.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_name.h"
#include "archive/checksum.h"
#include "commands/platform_keywords.h"
#include "tarvolen_settings.h"
#include "tests/e2e/posix/launcher_process.h"
#include "tests/e2e/posix/private_network.h"
#include "tests/e2e/posix/site.h"
#include "tests/support/fakes.h"
#include "tests/support/nginx_server.h"

namespace tarvolen::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kTimeoutMs = 60000;
constexpr char kWebHosts[] =
    "127.0.0.1 localhost\n"
    "127.0.0.1 update1.tarvolen.example update2.tarvolen.example "
    "update3.tarvolen.example\n";

std::string UpdateKeyword() {
  PlatformKeywords keywords(NativePlatformNames());
  return keywords.PlatformKeyword("update");
}

// Bytes that compress well but are not trivial.
std::string GameData(size_t size, unsigned seed) {
  std::string data;
  data.reserve(size);
  unsigned state = seed;
  while (data.size() < size) {
    state = state * 1103515245u + 12345u;
    data += "record " + std::to_string(state % 1000) + ";";
  }
  data.resize(size);
  return data;
}

class WholeRunTest : public ::testing::Test {
 protected:
  void SetUp() override { EnterNetwork(kWebHosts); }

  void EnterNetwork(const char* hosts) {
    std::string error;
    ASSERT_TRUE(EnterPrivateNetwork(hosts, &error)) << error;
    if (!NginxServer::Installed()) GTEST_SKIP() << "nginx is not installed";
    fs::create_directories(source_);
    fs::create_directories(game_);
  }

  void StartServer() {
    ASSERT_TRUE(nginx_.Start(root_.path() + "/nginx", site_.folder(), 80,
                             "0.0.0.0"))
        << nginx_.ErrorLog();
  }

  // A source file of the game maker's, and the folder for it in the game.
  void Source(const std::string& path, const std::string& contents) {
    fs::create_directories(fs::path(source_ + "/" + path).parent_path());
    fs::create_directories(fs::path(game_ + "/" + path).parent_path());
    WriteFileOrDie(source_ + "/" + path, contents);
  }

  void InstallClient(const std::string& name) {
    fs::copy_file(TARVOLEN_FAKE_CLIENT_PATH, game_ + "/" + name,
                  fs::copy_options::overwrite_existing);
  }

  // Runs the launcher (batch) to its end; returns the exit code.
  int RunLauncher(const std::vector<std::string>& arguments = {}) {
    ChildProcess::Options options;
    options.program = LauncherPath();
    options.arguments = arguments;
    options.folder = game_;
    options.environment["TARVOLEN_UI"] = "batch";
    ChildProcess launcher(options);
    EXPECT_TRUE(launcher.WaitForExit(kTimeoutMs)) << launcher.Errors();
    last_errors_ = launcher.Errors();
    return launcher.exit_code();
  }

  std::string Log() { return ReadTextFileOrDie(game_ + "/tessary.bug"); }

  bool LogHas(const std::string& text) {
    return Log().find(text) != std::string::npos;
  }

  // The arguments of the client's n-th start (from 1). The launcher may end
  // before its client has written them, so this waits a while for them;
  // empty if they never come.
  std::vector<std::string> Launch(int n) {
    const std::string base = game_ + "/launch-" + std::to_string(n);
    std::vector<std::string> arguments;
    // The client writes the priority last.
    if (!WaitUntil([&] { return FileExists(base + ".nice"); }, 10000)) {
      return arguments;
    }
    std::string recorded = ReadFileOrDie(base + ".args");
    size_t start = 0;
    for (size_t end; (end = recorded.find('\0', start)) != std::string::npos;
         start = end + 1) {
      arguments.push_back(recorded.substr(start, end - start));
    }
    return arguments;
  }

  // True when the client was never started (checked after the launcher
  // ended, which it does only after starting a client, if ever).
  bool NoLaunch() { return !FileExists(game_ + "/launch-1.args"); }

  std::vector<std::string> TemporaryFiles() {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(game_)) {
      std::string name = entry.path().filename().string();
      if (name.rfind("TMP", 0) == 0) found.push_back(name);
    }
    return found;
  }

  ScopedTempDir root_;
  std::string source_ = root_.path() + "/source";
  std::string game_ = root_.path() + "/game";
  Site site_{root_.path() + "/site"};
  NginxServer nginx_;
  std::string last_errors_;
};

TEST_F(WholeRunTest, UpdatesEveryArchiveStartsTheClientThenSkipsWhatIsCurrent) {
  std::string core = GameData(300000, 1);
  std::string map = GameData(70000, 2);
  std::string readme = "plain text\n";
  std::string script = "#!/bin/sh\necho tool\n";
  Source("readme.txt", readme);
  Source("data/core.dat", core);
  Source("data/maps/harbor.map", map);
  Source("bin/tool.sh", script);
  std::vector<std::string> archives = {
      site_.Publish("core", source_, {"readme.txt", "data/core.dat"}, "zlib"),
      site_.Publish("data\\maps", source_, {"data/maps"}, "bzip"),
      site_.Publish("Tools", source_, {"bin/tool.sh"}, "raw"),
  };
  std::string update = UpdateKeyword();
  site_.WriteCommandFile("server 127.0.0.1\n" + update + " core\n" + update +
                         " data\\maps\n" + update + " Tools\nrun client\n");
  StartServer();
  InstallClient("client");
  WriteFileOrDie(game_ + "/ref.txt", "e2e-42\n");

  ASSERT_EQ(RunLauncher({"-window", "two words"}), 0) << last_errors_;

  EXPECT_EQ(ReadFileOrDie(game_ + "/readme.txt"), readme);
  EXPECT_EQ(ReadFileOrDie(game_ + "/data/core.dat"), core);
  EXPECT_EQ(ReadFileOrDie(game_ + "/data/maps/harbor.map"), map);
  EXPECT_EQ(ReadFileOrDie(game_ + "/bin/tool.sh"), script);
  struct stat status;
  ASSERT_EQ(::stat((game_ + "/bin/tool.sh").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat((game_ + "/readme.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0111, 0u);
  for (const std::string& archive : archives) {
    EXPECT_EQ(ReadFileOrDie(game_ + "/" + archive),
              ReadFileOrDie(site_.folder() + "/" + archive));
  }
  EXPECT_EQ(Launch(1),
            (std::vector<std::string>{"client", "-launcher=Lch-TS-20081214",
                                      "-ref=e2e42-window", "two words"}));
  EXPECT_EQ(ReadTextFileOrDie(game_ + "/launch-1.nice"), "19\n");
  EXPECT_TRUE(LogHas("Downloads Complete.  Running Client = client\n"));
  EXPECT_TRUE(TemporaryFiles().empty());

  // A second run finds every archive current.
  ASSERT_EQ(RunLauncher(), 0) << last_errors_;
  for (const char* name : {"core", "data\\maps", "Tools"}) {
    EXPECT_TRUE(LogHas(std::string("Existing file matches download.  Skipping ") +
                       name + "\n"))
        << name;
  }
  EXPECT_EQ(Launch(2), (std::vector<std::string>{
                           "client", "-launcher=Lch-TS-20081214", "-ref=e2e42"}));
  EXPECT_EQ(ReadFileOrDie(game_ + "/data/core.dat"), core);
  EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(WholeRunTest, DeveloperFileIsUsedAndTheMainFileStillFetched) {
  site_.WriteCommandFile("server 127.0.0.1\nrun other\n");
  StartServer();
  InstallClient("devclient");
  WriteFileOrDie(game_ + "/developer.lc", "server 127.0.0.1\nrun devclient\n");

  ASSERT_EQ(RunLauncher(), 0) << last_errors_;
  EXPECT_EQ(ReadFileOrDie(game_ + "/tarvolen.lc"),
            "server 127.0.0.1\nrun other\n");
  EXPECT_EQ(Launch(1), (std::vector<std::string>{"devclient",
                                                 "-launcher=Dev-TS-20081214"}));
}

TEST_F(WholeRunTest, FallbackClientThenAlternateFileUpdatesAndStartsItAgain) {
  Source("readme.txt", "alternate\n");
  site_.Publish("core", source_, {"readme.txt"});
  StartServer();  // serves no tarvolen.lc
  InstallClient(settings::kDefaultClient);
  WriteFileOrDie(game_ + "/alteredclient.lc",
                 "server 127.0.0.1\n" + UpdateKeyword() + " core\n");

  ASSERT_EQ(RunLauncher({"-x"}), 0) << last_errors_;
  std::vector<std::string> fallback = {
      settings::kDefaultClient,
      "-launcher=FALLBACK-TS-20081214",
      std::string("-server=") + settings::kFallbackGameServer + ":2100",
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

TEST_F(WholeRunTest, FallbackClientThenNoServersIsAFatalStop) {
  StartServer();  // serves no tarvolen.lc
  InstallClient(settings::kDefaultClient);

  EXPECT_EQ(RunLauncher(), 2);
  std::vector<std::string> fallback = Launch(1);
  ASSERT_GE(fallback.size(), 2u);
  EXPECT_EQ(fallback[1], "-launcher=FALLBACK-TS-20081214");
  std::string log = Log();
  const std::string fatal = "\nFatal: No servers defined in tarvolen.lc\n";
  ASSERT_GE(log.size(), fatal.size());
  EXPECT_EQ(log.substr(log.size() - fatal.size()), fatal);
}

TEST_F(WholeRunTest, ADamagedArchiveStopsBeforeTheClientStarts) {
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
  StartServer();
  InstallClient("client");

  EXPECT_EQ(RunLauncher(), 2);
  EXPECT_TRUE(NoLaunch());
  EXPECT_TRUE(LogHas("\nFatal: Could not unpack core: Bad File ID\n"));
}

class FallbackWebServerTest : public WholeRunTest {
 protected:
  // No web host resolves; the fallback web server's address is loopback's.
  void SetUp() override {
    EnterNetwork("127.0.0.1 localhost\n");
    std::string add = std::string("ip addr add ") +
                      settings::kFallbackWebServer.host + "/32 dev lo";
    ASSERT_EQ(std::system(add.c_str()), 0) << add;
  }
};

TEST_F(FallbackWebServerTest, ServesTheMainCommandFile) {
  site_.WriteCommandFile("server 127.0.0.1\nrun client\n");
  StartServer();
  InstallClient("client");

  ASSERT_EQ(RunLauncher(), 0) << last_errors_;
  EXPECT_TRUE(
      LogHas("Warning: Could not find web server.  Using fallback server.\n"));
  EXPECT_TRUE(LogHas(std::string("Downloading tarvolen.lc from ") +
                     settings::kFallbackWebServer.host + "\n"));
  std::vector<std::string> launch = Launch(1);
  ASSERT_FALSE(launch.empty());
  EXPECT_EQ(launch[0], "client");
}

}  // namespace
}  // namespace tarvolen::testing
