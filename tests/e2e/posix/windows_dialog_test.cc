// The Windows launcher's progress dialog under Wine on the test's hidden
// display: checked from outside by the probe (win32/dialog_probe.cc) once
// per way of ending it, and seen during a download, kept as a screenshot;
// each for the launcher of the template's dialog and for one built with
// the download line (TARVOLEN_TRANSFER_LINE=on).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_name.h"
#include "tests/e2e/posix/game_folder.h"
#include "tests/support/fakes.h"

namespace tarvolen::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kProbeTimeoutMs = 120000;

// A way of ending the dialog, with the launcher it is tried on.
struct ProbeCase {
  const char* mode;  // the probe's: cancel, close, escape, fatal
  bool transfer_line;
};

std::string ProbeCaseName(const ::testing::TestParamInfo<ProbeCase>& info) {
  return std::string(info.param.mode) +
         (info.param.transfer_line ? "_transfer_line" : "");
}

// The probe's run: the launcher in an empty game folder, where no web host
// resolves, must write its version line to tessary.bug.
class WindowsDialogTest : public GameFolderTest,
                          public ::testing::WithParamInterface<ProbeCase> {
 protected:
  RunnerKind Kind() const override { return RunnerKind::kWine; }
  const char* Hosts() const override { return "127.0.0.1 localhost\n"; }
};

TEST_P(WindowsDialogTest, ProbeFindsTheDialogAndEndsIt) {
  const std::string mode = GetParam().mode;
  std::vector<std::string> arguments = {Windows().Setting("LAUNCHER"), mode};
  if (GetParam().transfer_line) {
    arguments = {Windows().Setting("TRANSFER_LAUNCHER"), mode, "transfer-line"};
  }
  std::string output;
  int status = Windows().RunProgram("PROBE", arguments, game_, kProbeTimeoutMs,
                                    /*wait_for_server=*/true, &output);
  if (status != 0) {
    std::string shot = Windows().Setting("ARTIFACTS") + "/dialog-" +
                       ProbeCaseName({GetParam(), 0}) + ".png";
    fs::create_directories(Windows().Setting("ARTIFACTS"));
    Windows().display().Run("/usr/bin/import", {"-window", "root", shot});
    FAIL() << "probe ended with " << status
           << "; the screen at the end: " << shot << "\n"
           << output;
  }
  const std::string expected =
      "Tarvolen Updater: Version 20081214, Compiled at ";
  std::string log = Log();
  EXPECT_EQ(log.substr(0, expected.size()), expected) << log;
}

INSTANTIATE_TEST_SUITE_P(Wine, WindowsDialogTest,
                         ::testing::ValuesIn(WindowsOnly<ProbeCase>({
                             {"cancel", false},
                             {"close", false},
                             {"escape", false},
                             {"fatal", false},
                             {"cancel", true},
                             {"fatal", true},
                         })),
                         ProbeCaseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WindowsDialogTest);

// The archive comes from nginx at full speed for its first part, then in a
// slow drip. Once part of it has arrived the screen is kept as
// <artifacts>/dialog-download.png (dialog-download-transfer-line.png) and
// Cancel is pressed: the dialog showed "Downloading core from 127.0.0.1"
// with the bar part way, and, with the download line, how much of the
// archive's size came at what speed and the time left; the launcher ends
// with exit code 0, the archive is not put in place and the client is not
// started. The parameter: whether the launcher has the download line.
class WindowsDownloadScreenshotTest
    : public GameFolderTest,
      public ::testing::WithParamInterface<bool> {
 protected:
  RunnerKind Kind() const override { return RunnerKind::kWine; }
};

TEST_P(WindowsDownloadScreenshotTest, ShowsTheDownloadPartWay) {
  for (const char* tool : {"/usr/bin/xwd", "/usr/bin/convert"}) {
    if (!FileExists(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  Source("data/noise.dat", NoiseData(1000000, 7));
  std::string archive =
      site_.Publish("core", source_, {"data/noise.dat"}, "raw");
  site_.WriteCommandFile(CommandFile(
      {"server 127.0.0.1", Keyword("update") + " core", "run client.exe"}));
  StartNginx("limit_rate_after 300k; limit_rate 16k;");
  InstallClient("client.exe");
  const bool transfer_line = GetParam();
  if (transfer_line) {
    fs::copy_file(Windows().Setting("TRANSFER_LAUNCHER"),
                  game_ + "/tarvolen-launcher.exe");
  }

  std::unique_ptr<LauncherRun> run = StartRun();
  const std::string partial = game_ + "/TMP" + archive;
  EXPECT_TRUE(WaitUntil(
      [&] {
        std::error_code error;
        return fs::file_size(partial, error) >= 300000 && !error;
      },
      30000))
      << "the download did not start\n"
      << run->Errors();
  // The bar moves on with the drip; the dialog repaints.
  std::this_thread::sleep_for(std::chrono::seconds(1));

  const std::string artifacts = Windows().Setting("ARTIFACTS");
  fs::create_directories(artifacts);
  const std::string shot = artifacts + "/dialog-download" +
                           (transfer_line ? "-transfer-line" : "") + ".png";
  const std::string dump = root_.path() + "/screen.xwd";
  fs::remove(shot);
  EXPECT_EQ(Windows().display().Run("/usr/bin/xwd",
                                    {"-root", "-silent", "-out", dump}),
            0);
  EXPECT_EQ(Windows().display().Run("/usr/bin/convert",
                                    {"xwd:" + dump, "png:" + shot}),
            0)
      << "no screenshot";
  run->Stop();

  EXPECT_TRUE(run->stopped()) << run->Errors();
  EXPECT_EQ(run->exit_code(), 0);
  EXPECT_EQ(run->status(), "Downloading core from 127.0.0.1");
  EXPECT_GE(run->progress(), 25);
  EXPECT_LE(run->progress(), 90);
  if (transfer_line) {
    // The archive: the noise, its entry and the checksum header, a little
    // above 976.6 KiB. The time left may not be known yet: the speed has
    // just fallen from the first part's to the drip's.
    EXPECT_TRUE(std::regex_match(
        run->transfer_line(),
        std::regex("[0-9]+\\.[0-9] KiB of 97[67]\\.[0-9] KiB, "
                   "[0-9]+(\\.[0-9])? (B|KiB|MiB)/s, ([0-9]+:[0-5][0-9]|--:--) "
                   "left")))
        << run->transfer_line();
  } else {
    EXPECT_EQ(run->transfer_line(), "(none)");
  }
  EXPECT_TRUE(LogHas("Downloading core from 127.0.0.1\n"));
  EXPECT_FALSE(FileExists(game_ + "/" + archive));
  EXPECT_FALSE(FileExists(game_ + "/data/noise.dat"));
  EXPECT_TRUE(FileExists(partial)) << "the broken-off download is gone";
  EXPECT_FALSE(ClientStarted());
  // Something is drawn: an empty screen has one colour.
  std::string colours;
  Windows().display().Run("/usr/bin/convert", {shot, "-format", "%k", "info:"},
                          &colours);
  EXPECT_GT(std::atoi(colours.c_str()), 4) << shot;
}

INSTANTIATE_TEST_SUITE_P(Wine, WindowsDownloadScreenshotTest,
                         ::testing::ValuesIn(WindowsOnly<bool>({false, true})),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WineTransferLine" : "Wine";
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WindowsDownloadScreenshotTest);

}  // namespace
}  // namespace tarvolen::testing
