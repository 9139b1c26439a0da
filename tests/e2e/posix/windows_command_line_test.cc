// The client command lines the Windows launcher composes, under Wine
// against real nginx, each compared to the character with what the fake
// client got from GetCommandLineA: the referrer file absent, empty or long,
// no own command line, the developer and alternate files, no run directive,
// the fallback launch (once, and again under an alternate file), the
// fallback client missing, and game folders whose paths hold blanks, from
// which the launcher is started by its quoted path.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/posix/game_folder.h"
#include "tests/support/fakes.h"

namespace tarvolen::testing {
namespace {

namespace fs = std::filesystem;

// In every text: {server} is "server 127.0.0.1", {update} the update
// keyword, {default} the build's default client, {fallback} the fallback
// launch's command line up to its own part.
struct CommandLineCase {
  std::string name;
  std::string folder;      // the game folder, below the test's folder
  const char* ref;         // ref.txt; null for none
  const char* served;      // the served tarvolen.lc; null for none
  std::string local_name;  // a command file in the game folder ("" none)
  std::string local;
  std::vector<std::string> clients;  // fake clients in the game folder
  std::string own;                   // the launcher's own command line
  std::string stop;  // the fatal line at which Cancel is pressed; "" none
  std::vector<std::string> launches;  // the client command lines, in order
  std::vector<std::string> files;     // extracted, equal to the published
};

const char kServed[] = "{server}\r\nrun client.exe";

std::vector<CommandLineCase> Cases() {
  return {
      {"ReferrerLongerThan32Characters",
       "long-ref",
       "0123456789-abcdefghij-ABCDEFGHIJ-KLMNOP\r\n",
       kServed,
       "",
       "",
       {"client.exe"},
       "-window",
       "",
       {"client.exe -launcher=Lch-TS-20081214  "
        "-ref=0123456789abcdefghijABCDEFGHIJ-window"},
       {}},
      {"NoReferrerFile",
       "no-ref",
       nullptr,
       kServed,
       "",
       "",
       {"client.exe"},
       "-window",
       "",
       {"client.exe -launcher=Lch-TS-20081214 -window"},
       {}},
      {"EmptyReferrerFile",
       "empty-ref",
       "",
       kServed,
       "",
       "",
       {"client.exe"},
       "-window",
       "",
       {"client.exe -launcher=Lch-TS-20081214  -ref=-window"},
       {}},
      // The tag's blank ends the line.
      {"NoReferrerNoOwnCommandLine",
       "bare",
       nullptr,
       kServed,
       "",
       "",
       {"client.exe"},
       "",
       "",
       {"client.exe -launcher=Lch-TS-20081214 "},
       {}},
      {"DeveloperFile",
       "developer",
       nullptr,
       kServed,
       "developer.lc",
       "{server}\r\nrun dev.exe",
       {"client.exe", "dev.exe"},
       "-x",
       "",
       {"dev.exe -launcher=Dev-TS-20081214 -x"},
       {}},
      {"AlternateFile",
       "alternate",
       nullptr,
       kServed,
       "alteredclient.lc",
       "run alt.exe",
       {"client.exe", "alt.exe"},
       "-x",
       "",
       {"alt.exe -launcher=Alt-TS-20081214 -x"},
       {}},
      // The line would begin with the tag.
      {"NoRunDirective",
       "no-run",
       nullptr,
       "{server}\r\n",
       "",
       "",
       {"client.exe"},
       "-window",
       "Fatal: Launch of Ostrel failed",
       {},
       {}},
      {"FallbackLaunch",
       "fallback",
       nullptr,
       nullptr,
       "",
       "",
       {"{default}"},
       "-window",
       "Fatal: No servers defined in tarvolen.lc",
       {"{fallback}-window"},
       {}},
      {"FallbackLaunchThenTheAlternateFilesServersAndUpdates",
       "fallback-alternate",
       "ab-12 x\r\n",
       nullptr,
       "alteredclient.lc",
       "{server}\r\n{update} core\r\n",
       {"{default}"},
       "-window",
       "",
       {"{fallback} -ref=ab12x-window",
        "{fallback} -ref=ab12x-window -launcher=Alt-TS-20081214  "
        "-ref=ab12x-window"},
       {"readme.txt"}},
      {"FallbackClientMissing",
       "no-fallback",
       nullptr,
       nullptr,
       "",
       "",
       {"client.exe"},
       "-window",
       "Could not load tarvolen.lc and fallback command not available",
       {},
       {}},
      {"AGameFolderWhosePathHoldsBlanks",
       "Tarvolen Games/Ostrel  Online",
       nullptr,
       "{server}\r\n{update} core\r\nrun client.exe",
       "",
       "",
       {"client.exe"},
       "-window",
       "",
       {"client.exe -launcher=Lch-TS-20081214 -window"},
       {"readme.txt"}},
      {"TheFallbackClientInAFolderWhosePathHoldsBlanks",
       "Tarvolen Games/Fallback Client",
       nullptr,
       nullptr,
       "",
       "",
       {"{default}"},
       "-window",
       "Fatal: No servers defined in tarvolen.lc",
       {"{fallback}-window"},
       {}},
  };
}

class WindowsCommandLineTest
    : public GameFolderTest,
      public ::testing::WithParamInterface<CommandLineCase> {
 protected:
  RunnerKind Kind() const override { return RunnerKind::kWine; }

  std::string Expand(std::string text) {
    const std::string fallback = runner_->DefaultClient() +
                                 " -launcher=FALLBACK-TS-20081214  -server=" +
                                 runner_->FallbackGameServer() +
                                 ":2100 -cache=vellac -udp -noprefetch -ats";
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"{server}", "server 127.0.0.1"},
          {"{update}", Keyword("update")},
          {"{fallback}", fallback},
          {"{default}", runner_->DefaultClient()}}) {
      for (size_t at; (at = text.find(from)) != std::string::npos;) {
        text.replace(at, from.size(), to);
      }
    }
    return text;
  }
};

TEST_P(WindowsCommandLineTest, ClientGetsTheComposedLine) {
  const CommandLineCase& row = GetParam();
  Source("readme.txt", "core file\r\n");
  site_.Publish("core", source_, {"readme.txt"});
  if (row.served != nullptr) site_.WriteCommandFile(Expand(row.served));
  StartNginx();

  game_ = root_.path() + "/" + row.folder;
  fs::create_directories(game_);
  if (row.ref != nullptr) WriteFileOrDie(game_ + "/ref.txt", row.ref);
  if (!row.local_name.empty()) {
    WriteFileOrDie(game_ + "/" + row.local_name, Expand(row.local));
  }
  for (const std::string& client : row.clients) InstallClient(Expand(client));

  if (row.stop.empty()) {
    std::unique_ptr<LauncherRun> run = Run(WindowsArguments(row.own));
    EXPECT_FALSE(run->stopped()) << run->Errors();
    EXPECT_EQ(run->exit_code(), 0) << run->Errors();
  } else {
    RunToFatalStop(WindowsArguments(row.own), row.stop);
  }
  int n = 0;
  for (const std::string& line : row.launches) {
    ++n;
    EXPECT_EQ(CommandLine(n), Expand(line)) << "start " << n;
  }
  EXPECT_FALSE(
      FileExists(game_ + "/launch-" + std::to_string(n + 1) + ".cmdline"));
  for (const std::string& file : row.files) {
    EXPECT_EQ(ReadFileOrDie(game_ + "/" + file),
              ReadFileOrDie(source_ + "/" + file))
        << file;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Wine, WindowsCommandLineTest, ::testing::ValuesIn(WindowsOnly(Cases())),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) {
      return info.param.name;
    });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WindowsCommandLineTest);

}  // namespace
}  // namespace tarvolen::testing
