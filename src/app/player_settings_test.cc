#include "app/player_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fakes.h"

namespace tarvolen {
namespace {

using ::testing::ElementsAre;
using testing::FakeWorld;
using ::testing::IsEmpty;
using testing::ScopedTempDir;
using testing::WriteFileOrDie;

using Proxy = PlayerSettings::Proxy;

TEST(PlayerSettingsTest, RatesAreDecimalsWithAnOptionalSuffix) {
  const struct {
    const char* text;
    bool valid;
    int64_t rate;
  } kCases[] = {
      {"0", true, 0},
      {"256", true, 256},
      {"256K", true, 262144},
      {"256k", true, 262144},
      {"2M", true, 2097152},
      {"2m", true, 2097152},
      {"0K", true, 0},
      {"999999999999999999", true, 999999999999999999},
      {"8796093022207M", true, 8796093022207 * 1048576},
      {"8796093022208M", false, 0},       // beyond int64_t
      {"1000000000000000000", false, 0},  // 19 digits
      {"", false, 0},
      {"K", false, 0},
      {"0256", false, 0},
      {"-1", false, 0},
      {"+5", false, 0},
      {"1.5M", false, 0},
      {"256KB", false, 0},
      {"256 K", false, 0},
      {"1G", false, 0},
      {"256KK", false, 0},
  };
  for (const auto& c : kCases) {
    int64_t rate = -7;
    EXPECT_EQ(ParseDownloadRate(c.text, &rate), c.valid) << c.text;
    EXPECT_EQ(rate, c.valid ? c.rate : -7) << c.text;
  }
}

TEST(PlayerSettingsTest, ProxyValues) {
  const struct {
    const char* text;
    ProxyValue kind;
    const char* host;
    int port;
  } kCases[] = {
      {"none", ProxyValue::kNone, "", 0},
      {"NONE", ProxyValue::kNone, "", 0},
      {"http://proxy.example:3128", ProxyValue::kAddress, "proxy.example",
       3128},
      {"HTTP://10.0.0.1:8080/", ProxyValue::kAddress, "10.0.0.1", 8080},
      {"http://proxy", ProxyValue::kAddress, "proxy", 80},
      {"http://proxy:65535", ProxyValue::kAddress, "proxy", 65535},
      {"http://user:secret@proxy:3128", ProxyValue::kCredentials, "", 0},
      {"http://user@proxy", ProxyValue::kCredentials, "", 0},
      {"", ProxyValue::kMalformed, "", 0},
      {"proxy:3128", ProxyValue::kMalformed, "", 0},
      {"https://proxy:3128", ProxyValue::kMalformed, "", 0},
      {"socks5://proxy:1080", ProxyValue::kMalformed, "", 0},
      {"http://", ProxyValue::kMalformed, "", 0},
      {"http://:3128", ProxyValue::kMalformed, "", 0},
      {"http://proxy:", ProxyValue::kMalformed, "", 0},
      {"http://proxy:0", ProxyValue::kMalformed, "", 0},
      {"http://proxy:65536", ProxyValue::kMalformed, "", 0},
      {"http://proxy:31x8", ProxyValue::kMalformed, "", 0},
      {"http://proxy:3128/path", ProxyValue::kMalformed, "", 0},
      {"http://pro_xy:3128", ProxyValue::kMalformed, "", 0},
      {"http://[::1]:3128", ProxyValue::kMalformed, "", 0},
      {"nonesuch", ProxyValue::kMalformed, "", 0},
  };
  for (const auto& c : kCases) {
    ProxyAddress address{"unchanged", 1};
    EXPECT_EQ(ParseProxyValue(c.text, &address), c.kind) << c.text;
    if (c.kind == ProxyValue::kAddress) {
      EXPECT_EQ(address, (ProxyAddress{c.host, c.port})) << c.text;
    } else {
      EXPECT_EQ(address, (ProxyAddress{"unchanged", 1})) << c.text;
    }
  }
}

TEST(PlayerSettingsTest, FilesOfGoodLines) {
  PlayerSettings rate_only;
  rate_only.max_download_rate = 262144;
  PlayerSettings both;
  both.max_download_rate = 1048576;
  both.proxy = Proxy::kAddress;
  both.proxy_address = {"proxy.example", 3128};
  PlayerSettings no_proxy;
  no_proxy.proxy = Proxy::kNone;
  PlayerSettings default_port;
  default_port.proxy = Proxy::kAddress;
  default_port.proxy_address = {"10.0.0.1", 80};
  PlayerSettings no_limit;
  no_limit.max_download_rate = 0;
  PlayerSettings beta;
  beta.channel = "beta-2.x_Z";
  const struct {
    const char* text;
    const PlayerSettings& settings;
  } kCases[] = {
      {"", PlayerSettings()},
      {"max-download-rate = 256K\n", rate_only},
      {"max-download-rate=256K", rate_only},  // no line end at the end
      {"\tmax-download-rate \t=\t 256K \t\n", rate_only},
      {"max-download-rate = 1M\r\nproxy = http://proxy.example:3128\r\n", both},
      {"# the player's settings\n\n   \n  # proxy = http://x:1\nproxy = none\n",
       no_proxy},
      {"proxy = http://10.0.0.1\n", default_port},
      // A later line of the same name wins.
      {"max-download-rate = 1K\nmax-download-rate = 0\n", no_limit},
      {"proxy = http://10.0.0.1\nproxy = http://x:1\nproxy = none\n", no_proxy},
      {"channel = beta-2.x_Z\n", beta},
  };
  for (const auto& c : kCases) {
    PlayerSettings settings;
    std::vector<std::string> problems;
    ParsePlayerSettings(c.text, &settings, &problems);
    EXPECT_EQ(settings, c.settings) << c.text;
    EXPECT_THAT(problems, IsEmpty()) << c.text;
  }
}

TEST(PlayerSettingsTest, EachBadLineIsOneProblemNamingItsNumber) {
  PlayerSettings settings;
  std::vector<std::string> problems;
  ParsePlayerSettings(
      "# settings\r\n"
      "speed = 5\r\n"
      "max-download-rate = fast\n"
      "proxy = http://player:secret@proxy:3128\n"
      "a line without an equals sign\n"
      "\n"
      "proxy = socks5://proxy:1080\n"
      "max-download-rate = 5\xe9\n"
      "Proxy = none\n"
      "max-download-rate\n"
      "= 5\n"
      "max-download-rate = 12\x01\n"
      "channel = beta/\n"
      "channel =\n",
      &settings, &problems);
  EXPECT_EQ(settings, PlayerSettings());
  EXPECT_THAT(
      problems,
      ElementsAre(
          "Warning: tarvolen.cfg line 2: unknown setting \"speed\"",
          "Warning: tarvolen.cfg line 3: max-download-rate \"fast\" is not a "
          "number of bytes per second",
          "Warning: tarvolen.cfg line 4: a proxy address with credentials is "
          "not supported; the proxy is not used",
          "Warning: tarvolen.cfg line 5: not a line \"name = value\"",
          "Warning: tarvolen.cfg line 7: proxy \"socks5://proxy:1080\" is not "
          "http://HOST:PORT or none",
          "Warning: tarvolen.cfg line 8: not ASCII text",
          "Warning: tarvolen.cfg line 9: unknown setting \"Proxy\"",
          "Warning: tarvolen.cfg line 10: not a line \"name = value\"",
          "Warning: tarvolen.cfg line 11: unknown setting \"\"",
          "Warning: tarvolen.cfg line 12: not ASCII text",
          "Warning: tarvolen.cfg line 13: channel \"beta/\" is not a name of "
          "A-Z a-z 0-9 . _ -",
          "Warning: tarvolen.cfg line 14: channel \"\" is not a name of "
          "A-Z a-z 0-9 . _ -"));
}

TEST(PlayerSettingsTest, ABadLineLeavesTheOthersApplied) {
  PlayerSettings settings;
  std::vector<std::string> problems;
  ParsePlayerSettings(
      "max-download-rate = 64K\nproxy = none\n"
      "max-download-rate = 12X\n",
      &settings, &problems);
  PlayerSettings expected;
  expected.max_download_rate = 65536;
  expected.proxy = Proxy::kNone;
  EXPECT_EQ(settings, expected);
  EXPECT_THAT(problems,
              ElementsAre("Warning: tarvolen.cfg line 3: max-download-rate "
                          "\"12X\" is not a number of bytes per second"));
}

class ReadPlayerSettingsTest : public ::testing::Test {
 protected:
  PlayerSettings Read(const char* variable) {
    return ReadPlayerSettings(*world_.files, world_.reporter, variable);
  }

  ScopedTempDir dir_;
  FakeWorld world_;
};

TEST_F(ReadPlayerSettingsTest, NoFileAndNoVariableReportNothing) {
  EXPECT_EQ(Read(nullptr), PlayerSettings());
  EXPECT_EQ(Read(""), PlayerSettings());
  EXPECT_EQ(world_.MainLog(), "");
  EXPECT_THAT(world_.view.events, IsEmpty());
}

TEST_F(ReadPlayerSettingsTest, TheFileWinsOverTheVariable) {
  PlayerSettings from_variable;
  from_variable.max_download_rate = 1048576;
  EXPECT_EQ(Read("1M"), from_variable);

  WriteFileOrDie("tarvolen.cfg", "max-download-rate = 2K\n");
  PlayerSettings from_file;
  from_file.max_download_rate = 2048;
  EXPECT_EQ(Read("1M"), from_file);
  // A file line that is not applied leaves the variable's.
  WriteFileOrDie("tarvolen.cfg", "max-download-rate = 2X\n");
  EXPECT_EQ(Read("1M"), from_variable);
  EXPECT_EQ(world_.MainLog(),
            "Warning: tarvolen.cfg line 1: max-download-rate \"2X\" is not a "
            "number of bytes per second\n");
}

TEST_F(ReadPlayerSettingsTest, AMalformedVariableIsAProblemAndNotUsed) {
  EXPECT_EQ(Read("fast"), PlayerSettings());
  EXPECT_EQ(world_.MainLog(),
            "Warning: TARVOLEN_MAX_DOWNLOAD_RATE \"fast\" is not a number of "
            "bytes per second; not used\n");
  EXPECT_EQ(world_.view.Text(kControlProblem1),
            "Warning: TARVOLEN_MAX_DOWNLOAD_RATE \"fast\" is not a number of "
            "bytes per second; not used");
}

TEST_F(ReadPlayerSettingsTest, AFileOver64KiBOrNotReadableIsNotUsed) {
  const std::string line = "max-download-rate = 5\n";
  std::string exact = line + std::string(64 * 1024 - line.size() - 1, '#');
  exact += "\n";
  ASSERT_EQ(exact.size(), 64u * 1024);
  WriteFileOrDie("tarvolen.cfg", exact);
  PlayerSettings five;
  five.max_download_rate = 5;
  EXPECT_EQ(Read(nullptr), five);
  EXPECT_EQ(world_.MainLog(), "");

  WriteFileOrDie("tarvolen.cfg", exact + "\n");
  EXPECT_EQ(Read("7").max_download_rate, 7);
  std::filesystem::remove("tarvolen.cfg");
  std::filesystem::create_directory("tarvolen.cfg");
  EXPECT_EQ(Read(nullptr), PlayerSettings());
  EXPECT_EQ(
      world_.MainLog(),
      "Warning: tarvolen.cfg is larger than 64 KiB; its settings are not "
      "used\n"
      "Warning: tarvolen.cfg cannot be read; its settings are not used\n");
}

}  // namespace
}  // namespace tarvolen
