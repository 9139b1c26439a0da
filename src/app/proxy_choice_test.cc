#include "app/proxy_choice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fakes.h"

namespace tarvolen {
namespace {

using ::testing::ElementsAre;
using testing::FakeWorld;
using ::testing::IsEmpty;

class ChooseProxyTest : public ::testing::Test {
 protected:
  ProxyRoute Choose() {
    return ChooseProxy(settings_, world_.environment, world_.reporter);
  }

  std::vector<std::string> Problems() const {
    const ProblemList& list = world_.reporter.problems;
    return std::vector<std::string>(list.slots, list.slots + list.count);
  }

  void SetFileProxy(const char* host, int port) {
    settings_.proxy = PlayerSettings::Proxy::kAddress;
    settings_.proxy_address = ProxyAddress{host, port};
  }

  testing::ScopedTempDir dir_;
  FakeWorld world_;
  PlayerSettings settings_;
};

TEST_F(ChooseProxyTest, NothingSetIsNoProxyAndNoProblem) {
  world_.environment.variables["no_proxy"] = "example.org";
  EXPECT_EQ(Choose(), ProxyRoute());
  EXPECT_THAT(Problems(), IsEmpty());
}

TEST_F(ChooseProxyTest, TheFileWinsOverTheVariablesAndTheSystem) {
  struct Case {
    const char* name;
    std::optional<ProxyAddress> file;  // nullopt: the file names none
    bool file_none;
    std::map<std::string, std::string> variables;
    std::optional<SystemProxy> system;
    std::optional<ProxyAddress> chosen;
  } cases[] = {
      {"file over all",
       ProxyAddress{"file.example", 3128},
       false,
       {{"http_proxy", "http://lower.example:1"}},
       SystemProxy{"system.example:2", ""},
       ProxyAddress{"file.example", 3128}},
      {"none over all",
       std::nullopt,
       true,
       {{"http_proxy", "lower.example:1"}, {"HTTP_PROXY", "upper.example:1"}},
       SystemProxy{"system.example:2", ""},
       std::nullopt},
      {"lower-case variable",
       std::nullopt,
       false,
       {{"http_proxy", "http://lower.example:1/"},
        {"HTTP_PROXY", "upper.example:1"}},
       SystemProxy{"system.example:2", ""},
       ProxyAddress{"lower.example", 1}},
      {"upper-case variable",
       std::nullopt,
       false,
       {{"HTTP_PROXY", "upper.example"}},
       SystemProxy{"system.example:2", ""},
       ProxyAddress{"upper.example", 80}},
      {"empty variable",
       std::nullopt,
       false,
       {{"http_proxy", ""}},
       SystemProxy{"system.example:2", ""},
       ProxyAddress{"system.example", 2}},
      {"system alone",
       std::nullopt,
       false,
       {},
       SystemProxy{"ftp=f.example:21;http=web.example:8080;https=s:443", ""},
       ProxyAddress{"web.example", 8080}},
      {"system without an http proxy",
       std::nullopt,
       false,
       {},
       SystemProxy{"https=s.example:443", ""},
       std::nullopt},
  };
  for (const Case& c : cases) {
    settings_ = PlayerSettings();
    if (c.file) SetFileProxy(c.file->host.c_str(), c.file->port);
    if (c.file_none) settings_.proxy = PlayerSettings::Proxy::kNone;
    world_.environment.variables = c.variables;
    world_.environment.system_proxy = c.system;
    const ProxyRoute route = Choose();
    EXPECT_EQ(route.used, c.chosen.has_value()) << c.name;
    if (c.chosen) {
      EXPECT_EQ(route.address, *c.chosen) << c.name;
    }
  }
  EXPECT_THAT(Problems(), IsEmpty());
}

TEST_F(ChooseProxyTest, CredentialsOrAMalformedValueAreAProblemAndNoProxy) {
  struct Case {
    const char* variable;
    const char* value;
    const char* problem;
  } cases[] = {
      {"http_proxy", "http://player:secret@proxy.example:3128",
       "Warning: http_proxy: a proxy address with credentials is not "
       "supported; the proxy is not used"},
      {"HTTP_PROXY", "player@proxy.example",
       "Warning: HTTP_PROXY: a proxy address with credentials is not "
       "supported; the proxy is not used"},
      {"http_proxy", "proxy.example:99999",
       "Warning: http_proxy \"proxy.example:99999\" is not http://HOST:PORT; "
       "the proxy is not used"},
      {"http_proxy", "socks5://proxy.example",
       "Warning: http_proxy \"socks5://proxy.example\" is not "
       "http://HOST:PORT; the proxy is not used"},
  };
  for (const Case& c : cases) {
    world_.reporter.problems = ProblemList();
    world_.environment.variables = {{c.variable, c.value}};
    world_.environment.system_proxy = SystemProxy{"system.example:2", ""};
    EXPECT_FALSE(Choose().used) << c.value;
    EXPECT_THAT(Problems(), ElementsAre(c.problem));
  }
  world_.reporter.problems = ProblemList();
  world_.environment.variables.clear();
  world_.environment.system_proxy = SystemProxy{"user:pw@system.example", ""};
  EXPECT_FALSE(Choose().used);
  EXPECT_THAT(Problems(),
              ElementsAre("Warning: the system proxy setting: a proxy address "
                          "with credentials is not supported; the proxy is "
                          "not used"));
}

TEST_F(ChooseProxyTest, ExemptHostsComeFromNoProxyAndTheSystemBypassList) {
  SetFileProxy("proxy.example", 3128);
  world_.environment.variables = {{"no_proxy", "a.example, .b.example"},
                                  {"NO_PROXY", "ignored.example"}};
  EXPECT_THAT(Choose().exempt, ElementsAre("a.example", "b.example"));
  world_.environment.variables = {{"NO_PROXY", "upper.example"}};
  EXPECT_THAT(Choose().exempt, ElementsAre("upper.example"));

  settings_ = PlayerSettings();
  world_.environment.variables = {{"no_proxy", "a.example"}};
  world_.environment.system_proxy =
      SystemProxy{"proxy.example:8080", "*.corp.example;<local> 10.* lan"};
  EXPECT_THAT(Choose().exempt, ElementsAre("a.example", "corp.example", "lan"));
}

}  // namespace
}  // namespace tarvolen
