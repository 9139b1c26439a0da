// The operator's guide's sample nginx server block and worked command file,
// as a game maker would deploy them: a site published with the real
// tarvolen-publish, served by real nginx on port 80 under the built-in web
// host names, and the real launcher bringing a game folder up to date.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/platform_keywords.h"
#include "tests/e2e/posix/launcher_process.h"
#include "tests/e2e/posix/private_network.h"
#include "tests/e2e/posix/site.h"
#include "tests/support/fakes.h"
#include "tests/support/nginx_server.h"

namespace tarvolen::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kTimeoutMs = 60000;
constexpr char kHosts[] =
    "127.0.0.1 localhost\n"
    "127.0.0.1 update1.tarvolen.example update2.tarvolen.example "
    "update3.tarvolen.example\n"
    "::1 localhost\n";

fs::path Docs() { return fs::path(__FILE__).parent_path() / "../../../docs"; }

class SampleSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(EnterPrivateNetwork(kHosts, &error)) << error;
    if (!NginxServer::Installed()) GTEST_SKIP() << "nginx is not installed";
  }

  // Starts nginx with the sample server block, its root moved to the
  // site folder; everything else of nginx's goes to a folder of the test's.
  // With `beside_default_site`, Debian's default site comes first.
  void StartNginx(bool beside_default_site = false) {
    ASSERT_TRUE(nginx_.StartServerBlock(
        root_.path() + "/nginx", site_.folder(),
        (Docs() / "nginx/tarvolen-site.conf").string(), beside_default_site))
        << nginx_.ErrorLog();
  }

  // The status line nginx answers a GET of `target` with.
  static std::string StatusLine(const std::string& target) {
    const std::string answer = Get(target);
    return answer.substr(0, answer.find("\r\n"));
  }

  // The whole answer of nginx on port 80 to a GET of `target` for `host`.
  static std::string Get(const std::string& target,
                         const std::string& host = "update1.tarvolen.example") {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(80);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) ==
        0) {
      std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                            "\r\nConnection: close\r\n\r\n";
      if (::send(fd, request.data(), request.size(), 0) ==
          static_cast<ssize_t>(request.size())) {
        char buffer[512];
        ssize_t got;
        while ((got = ::recv(fd, buffer, sizeof(buffer), 0)) > 0) {
          answer.append(buffer, static_cast<size_t>(got));
        }
      }
    }
    ::close(fd);
    return answer;
  }

  ScopedTempDir root_;
  Site site_{root_.path() + "/site"};
  std::string source_ = root_.path() + "/source";
  std::string game_ = root_.path() + "/game";
  NginxServer nginx_;
};

TEST_F(SampleSiteTest, ServesTheWorkedCommandFileAndItsUpdates) {
  PlatformKeywords keywords(NativePlatformNames());
  if (keywords.PlatformKeyword("update") != "linux-x86_64-update") {
    GTEST_SKIP() << "the worked example names the Linux x86_64 updates";
  }
  // The game maker's files: the Linux client in core-linux, the maps for
  // every platform in data\maps.
  fs::create_directories(source_ + "/data/maps");
  fs::copy_file(TARVOLEN_FAKE_CLIENT_PATH, source_ + "/ostrelc");
  const std::string map = "harbor map\n";
  WriteFileOrDie(source_ + "/data/maps/harbor.map", map);
  site_.Publish("core-linux", source_, {"ostrelc"});
  site_.Publish("data\\maps", source_, {"data/maps"});
  fs::copy_file(Docs() / "examples/tarvolen.lc",
                site_.folder() + "/tarvolen.lc");
  StartNginx();

  // A game folder with the game's folders, and a file the release dropped.
  fs::create_directories(game_ + "/data/maps");
  WriteFileOrDie(game_ + "/data/old.map", "old\n");
  ChildProcess::Options options;
  options.program = LauncherPath();
  options.folder = game_;
  options.environment["TARVOLEN_UI"] = "batch";
  ChildProcess launcher(options);
  ASSERT_TRUE(launcher.WaitForExit(kTimeoutMs)) << launcher.Errors();
  EXPECT_EQ(launcher.exit_code(), 0) << launcher.Errors();

  ASSERT_TRUE(
      WaitUntil([&] { return FileExists(game_ + "/launch-1.nice"); }, 10000))
      << launcher.Errors();
  std::string arguments = ReadFileOrDie(game_ + "/launch-1.args");
  EXPECT_EQ(arguments, std::string("ostrelc\0-launcher=Lch-TS-20081214\0", 34));
  EXPECT_EQ(ReadFileOrDie(game_ + "/data/maps/harbor.map"), map);
  EXPECT_FALSE(FileExists(game_ + "/data/old.map"));
  std::string log = ReadTextFileOrDie(game_ + "/tessary.bug");
  EXPECT_NE(log.find("Welcome_back_to_Ostrel!_Servers_are_up_again."),
            std::string::npos);
  EXPECT_EQ(log.find("Please_close_the_game"), std::string::npos);
  // Every request was answered with the file itself.
  std::string access = nginx_.AccessLog();
  EXPECT_NE(access.find("\"GET /tarvolen.lc?"), std::string::npos) << access;
  EXPECT_EQ(access.find("\" 30"), std::string::npos) << access;
}

TEST_F(SampleSiteTest, AnswersWhatIsNoFileWithNotFoundNeverARedirect) {
  fs::create_directories(site_.folder() + "/maps");
  WriteFileOrDie(site_.folder() + "/.notes", "private\n");
  WriteFileOrDie(site_.folder() + "/tarvolen.lc", "run ostrelc\n");
  StartNginx();
  EXPECT_EQ(StatusLine("/tarvolen.lc?123"), "HTTP/1.1 200 OK");
  for (const char* target : {"/maps", "/maps/", "/.notes", "/missing.qar?1"}) {
    EXPECT_EQ(StatusLine(target), "HTTP/1.1 404 Not Found") << target;
  }
}

// A launcher that reaches none of its web hosts asks the fallback web
// server by its address, with that address as the host. On a Debian host
// whose default site still takes port 80 as default_server, the sample
// block must name the address to get those requests.
TEST_F(SampleSiteTest, AnswersTheFallbackAddressBesideDebiansDefaultSite) {
  const std::string command_file = "run ostrelc\n";
  WriteFileOrDie(site_.folder() + "/tarvolen.lc", command_file);
  StartNginx(/*beside_default_site=*/true);
  struct Case {
    const char* host;
    bool served;  // by the sample block, else by the default site
  } cases[] = {
      {"update1.tarvolen.example", true},
      {"update3.tarvolen.example", true},
      {"192.0.2.10", true},  // TARVOLEN_FALLBACK_WEB_SERVER of the guide
      {"192.0.2.10:80", true},
      {"elsewhere.example", false},
  };
  for (const Case& c : cases) {
    const std::string answer = Get("/tarvolen.lc?123", c.host);
    const std::string status = answer.substr(0, answer.find("\r\n"));
    if (c.served) {
      EXPECT_EQ(status, "HTTP/1.1 200 OK") << c.host;
      EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), command_file)
          << c.host;
    } else {
      EXPECT_EQ(status, "HTTP/1.1 404 Not Found") << c.host;
    }
  }
}

// The guide shows the files; what it shows must be what the tests serve.
TEST(OperatorsGuideTest, QuotesTheSampleBlockAndTheWorkedExampleAsTheyAre) {
  std::string guide =
      ReadTextFileOrDie((Docs() / "operators-guide.md").string());
  std::string block =
      ReadTextFileOrDie((Docs() / "nginx/tarvolen-site.conf").string());
  block = block.substr(block.find("server {"));
  EXPECT_NE(guide.find("```nginx\n" + block + "```\n"), std::string::npos);
  std::string example =
      ReadTextFileOrDie((Docs() / "examples/tarvolen.lc").string());
  EXPECT_NE(guide.find("```\n" + example + "```\n"), std::string::npos);
  std::string cache =
      ReadTextFileOrDie((Docs() / "nginx/tarvolen-cache.conf").string());
  cache = cache.substr(cache.find("\nproxy_cache_path ") + 1);
  EXPECT_NE(guide.find("```nginx\n" + cache + "```\n"), std::string::npos);
}

}  // namespace
}  // namespace tarvolen::testing
