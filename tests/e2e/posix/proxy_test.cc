// The launcher behind a real HTTP proxy (tinyproxy) started in the test's
// private network, in front of real nginx serving a published site.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/posix/game_folder.h"
#include "tests/e2e/posix/launcher_process.h"
#include "tests/support/fakes.h"
#include "tests/support/http_test_server.h"
#include "tests/support/tinyproxy_server.h"

namespace tarvolen::testing {
namespace {

class ProxyTest : public RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!TinyproxyServer::Installed()) GTEST_SKIP() << "tinyproxy is missing";
    ASSERT_TRUE(proxy_.Start(root_.path() + "/proxy")) << proxy_.Log();
  }

  // Publishes the update "core" with the command file naming `server`.
  std::string PublishCore(const std::string& server) {
    Source("readme.txt", "read me" + runner_->LineEnd());
    const std::string archive =
        site_.Publish("core", source_, {"readme.txt"}, "zlib");
    site_.WriteCommandFile(CommandFile(
        {"server " + server, Keyword("update") + " core", "run " + Client()}));
    StartNginx();
    InstallClient(Client());
    return archive;
  }

  void WriteSettings(const std::string& line) {
    WriteFileOrDie(game_ + "/tarvolen.cfg", line + runner_->LineEnd());
  }

  TinyproxyServer proxy_;
};

// Every request goes to the proxy in the absolute form, the servers by
// name: the launcher looks none of them up.
TEST_P(ProxyTest, TheSettingsFilesProxyTakesEveryRequest) {
  const std::string archive = PublishCore("mirror1.test");
  WriteSettings("proxy = http://127.0.0.1:" + std::to_string(proxy_.port()));

  std::unique_ptr<LauncherRun> run = Run();
  ASSERT_EQ(run->exit_code(), 0) << last_errors_;
  EXPECT_EQ(ReadFileOrDie(game_ + "/readme.txt"),
            "read me" + runner_->LineEnd());
  EXPECT_TRUE(WaitForClient());
  EXPECT_FALSE(LogHas("Lookup up host")) << Log();
  EXPECT_FALSE(LogHas("Warning: ")) << Log();
  const std::string requests = proxy_.Log();
  EXPECT_NE(requests.find("GET http://update"), std::string::npos) << requests;
  EXPECT_NE(requests.find(".tarvolen.example/tarvolen.lc?"), std::string::npos)
      << requests;
  EXPECT_NE(requests.find("GET http://mirror1.test/" + archive + "?"),
            std::string::npos)
      << requests;
}

// A proxy that refuses is a problem line naming it; the run goes on as
// with servers that fail, to the client already in the folder.
TEST_P(ProxyTest, AProxyThatRefusesIsAProblemNamingIt) {
  PublishCore("mirror1.test");
  const int refusing = UnusedLoopbackPort();
  WriteSettings("proxy = http://127.0.0.1:" + std::to_string(refusing));
  std::unique_ptr<LauncherRun> run = StartRun();
  EXPECT_TRUE(WaitForLog("Warning: Could not connect to proxy 127.0.0.1:" +
                             std::to_string(refusing),
                         30000))
      << Log();
  EXPECT_TRUE(WaitForLog("Unable to fetch tarvolen.lc", 30000)) << Log();
  EXPECT_FALSE(LogHas("Lookup up host")) << Log();
  run->Stop();
}

TARVOLEN_FOR_EACH_RUNNER(ProxyTest);

// Windows: with no variable set, the proxy the user set for the whole
// system (Internet settings) takes every request, and "proxy = none" in
// tarvolen.cfg turns it off.
class SystemProxyTest : public ProxyTest {
 protected:
  // Sets the user's Internet settings in the test's prefix before its
  // wineserver starts.
  void SetSystemProxy(const std::string& server) {
    const std::string drive_c = Windows().DriveC();
    const std::string user_reg =
        drive_c.substr(0, drive_c.size() - std::string("/drive_c").size()) +
        "/user.reg";
    std::string registry = ReadFileOrDie(user_reg);
    registry +=
        "\n[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\"
        "Internet Settings] 1700000000\n"
        "\"ProxyEnable\"=dword:00000001\n"
        "\"ProxyServer\"=\"" +
        server + "\"\n";
    WriteFileOrDie(user_reg, registry);
  }
};

TEST_P(SystemProxyTest, TheUsersSystemProxyTakesEveryRequest) {
  const std::string archive = PublishCore("mirror1.test");
  SetSystemProxy("http=127.0.0.1:" + std::to_string(proxy_.port()) +
                 ";https=127.0.0.1:1");
  std::unique_ptr<LauncherRun> run = Run();
  ASSERT_EQ(run->exit_code(), 0) << last_errors_;
  EXPECT_TRUE(WaitForClient());
  EXPECT_FALSE(LogHas("Lookup up host")) << Log();
  const std::string requests = proxy_.Log();
  EXPECT_NE(requests.find("GET http://mirror1.test/" + archive + "?"),
            std::string::npos)
      << requests;
}

TEST_P(SystemProxyTest, ProxyNoneInTheSettingsFileTurnsItOff) {
  PublishCore("mirror1.test");
  SetSystemProxy("127.0.0.1:" + std::to_string(proxy_.port()));
  WriteSettings("proxy = none");
  std::unique_ptr<LauncherRun> run = Run();
  ASSERT_EQ(run->exit_code(), 0) << last_errors_;
  EXPECT_TRUE(WaitForClient());
  EXPECT_TRUE(LogHas("Lookup up host: mirror1.test")) << Log();
  EXPECT_EQ(proxy_.Log().find("Request ("), std::string::npos) << proxy_.Log();
}

INSTANTIATE_TEST_SUITE_P(
    Wine, SystemProxyTest,
    ::testing::ValuesIn(WindowsOnly<RunnerKind>({RunnerKind::kWine})));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SystemProxyTest);

// The environment's proxy, with a host no_proxy exempts reached directly
// (looked up by the launcher) and the built-in hosts through the proxy.
class NativeProxyTest : public GameFolderTest {
 protected:
  TinyproxyServer proxy_;
};

TEST_F(NativeProxyTest, NoProxyHostsAreReachedDirectly) {
  if (!TinyproxyServer::Installed()) GTEST_SKIP() << "tinyproxy is missing";
  ASSERT_TRUE(proxy_.Start(root_.path() + "/proxy")) << proxy_.Log();
  Source("readme.txt", "read me\n");
  const std::string archive =
      site_.Publish("core", source_, {"readme.txt"}, "zlib");
  site_.WriteCommandFile(CommandFile(
      {"server mirror1.test", Keyword("update") + " core", "run client"}));
  StartNginx();
  InstallClient();

  ChildProcess::Options options;
  options.program = LauncherPath();
  options.folder = game_;
  options.environment = {
      {"TARVOLEN_UI", "batch"},
      {"HTTP_PROXY", "127.0.0.1:" + std::to_string(proxy_.port())},
      {"no_proxy", "localhost, .mirror1.test"}};
  ChildProcess launcher(options);
  ASSERT_TRUE(launcher.WaitForExit(60000)) << launcher.Errors();
  EXPECT_EQ(launcher.exit_code(), 0) << launcher.Errors();
  EXPECT_EQ(ReadFileOrDie(game_ + "/readme.txt"), "read me\n");
  EXPECT_TRUE(LogHas("Lookup up host: mirror1.test\n")) << Log();
  EXPECT_FALSE(LogHas("Lookup up host: update")) << Log();
  const std::string requests = proxy_.Log();
  EXPECT_NE(requests.find(".tarvolen.example/tarvolen.lc?"), std::string::npos)
      << requests;
  EXPECT_EQ(requests.find("mirror1.test"), std::string::npos) << requests;
}

}  // namespace
}  // namespace tarvolen::testing
