// The build's own launcher with the build's own deployment settings,
// whatever they are (every other end-to-end test drives launchers of the
// test settings): it asks its built-in web hosts, on their ports, for the
// command file; without built-in keys it runs what that names, with keys
// it takes no unsigned command file and starts its fallback client.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tarvolen_settings.h"
#include "tests/e2e/posix/game_folder.h"
#include "tests/support/nginx_server.h"

namespace tarvolen::testing {
namespace {

using ::testing::Contains;

// Whether `host` is a dotted IPv4 address rather than a name.
bool IsAddress(const char* host) {
  in_addr address;
  return inet_pton(AF_INET, host, &address) == 1;
}

class BuiltLauncherTest : public GameFolderTest {
 protected:
  // Every built-in web host name is loopback.
  const char* Hosts() const override { return hosts_.c_str(); }

  void SetUp() override {
    GameFolderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A built-in address outside loopback's 127/8 is put on loopback.
    for (const settings::WebHost& host : settings::kWebHosts) {
      if (!IsAddress(host.host) || std::string(host.host).rfind("127.", 0) == 0)
        continue;
      std::string add = std::string("ip addr add ") + host.host + "/32 dev lo";
      ASSERT_EQ(std::system(add.c_str()), 0) << add;
    }
  }

  // nginx serving the site on each port of the built-in web hosts.
  void StartServers() {
    std::set<int> ports;
    for (const settings::WebHost& host : settings::kWebHosts) {
      ports.insert(host.port);
    }
    for (int port : ports) {
      if (port == 80) {
        StartNginx();
        continue;
      }
      servers_.push_back(std::make_unique<NginxServer>());
      ASSERT_TRUE(servers_.back()->Start(
          root_.path() + "/nginx-" + std::to_string(port), site_.folder(), port,
          "0.0.0.0"))
          << servers_.back()->ErrorLog();
    }
  }

  // Runs the build's launcher to its end; returns its exit code.
  int RunBuiltLauncher() {
    site_.WriteCommandFile("server 127.0.0.1\nrun client\n");
    StartServers();
    InstallClient("client");
    InstallClient(settings::kDefaultClient);
    return RunLauncher({}, TARVOLEN_BUILD_LAUNCHER_PATH);
  }

  // Whether the log has `file` downloaded from one of the web hosts.
  bool DownloadedFromAWebHost(const std::string& file) {
    for (const settings::WebHost& host : settings::kWebHosts) {
      if (LogHas("Downloading " + file + " from " + host.host + "\n")) {
        return true;
      }
    }
    return false;
  }

 private:
  static std::string BuiltInHostNames() {
    std::string hosts = "127.0.0.1 localhost\n";
    for (const settings::WebHost& host : settings::kWebHosts) {
      if (!IsAddress(host.host))
        hosts += std::string("127.0.0.1 ") + host.host + "\n";
    }
    return hosts;
  }

  std::string hosts_ = BuiltInHostNames();
  std::vector<std::unique_ptr<NginxServer>> servers_;
};

TEST_F(BuiltLauncherTest, WithoutKeysRunsWhatTheWebHostsCommandFileNames) {
  if (settings::kPublicKeyCount > 0) {
    GTEST_SKIP() << "the build has public keys (see the test with keys)";
  }
  EXPECT_EQ(RunBuiltLauncher(), 0) << last_errors_;
  EXPECT_TRUE(DownloadedFromAWebHost("tarvolen.lc")) << Log();
  EXPECT_EQ(Launch(1),
            (std::vector<std::string>{"client", "-launcher=Lch-TS-20081214"}))
      << Log();
}

TEST_F(BuiltLauncherTest, WithKeysTakesNoUnsignedCommandFileAndFallsBack) {
  if (settings::kPublicKeyCount == 0) {
    GTEST_SKIP() << "the build has no public keys (see the test without keys)";
  }
  // The fallback launch, then no servers: a fatal stop.
  EXPECT_EQ(RunBuiltLauncher(), 2) << last_errors_;
  EXPECT_TRUE(DownloadedFromAWebHost("tarvolen.lc")) << Log();
  EXPECT_TRUE(DownloadedFromAWebHost("tarvolen.manifest")) << Log();
  const std::vector<std::string> launch = Launch(1);
  ASSERT_FALSE(launch.empty()) << Log();
  EXPECT_EQ(launch[0], settings::kDefaultClient);
  EXPECT_THAT(launch, Contains("-launcher=FALLBACK-TS-20081214"));
  EXPECT_THAT(launch, Contains(std::string("-server=") +
                               settings::kFallbackGameServer + ":2100"));
}

}  // namespace
}  // namespace tarvolen::testing
