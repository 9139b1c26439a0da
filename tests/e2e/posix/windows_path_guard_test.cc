// The path guards of the Windows launcher under Wine: archive entries and
// delete directives whose names lead out of the game folder (up with "..",
// to the drive's root, to another drive, drive-relative) touch nothing
// outside it. An unsafe entry stops the run with "Fatal: Unable to extract
// file: NAME" before the client starts; an unsafe delete is ignored. Safe
// names with "\" still reach their subfolders.
//
// The game folder lies on drive C: of the test's Wine prefix, so that the
// root of its drive is the prefix's drive_c, not the machine's root folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_name.h"
#include "tests/e2e/posix/game_folder.h"
#include "tests/support/fakes.h"

namespace tarvolen::testing {
namespace {

namespace fs = std::filesystem;

class WindowsPathGuardTest : public GameFolderTest {
 protected:
  RunnerKind Kind() const override { return RunnerKind::kWine; }

  void SetUp() override {
    GameFolderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    drive_c_ = fs::canonical(Windows().DriveC()).string();
    outside_ = drive_c_ + "/tarvolen-e2e";
    game_ = outside_ + "/game";
    fs::create_directories(game_ + "/a");  // so that a\..\..\x reaches outside
    InstallClient("client.exe");
    WriteFileOrDie(game_ + "/keep.dat", "installed earlier\r\n");
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove("/" + name_, ignored);
  }

  // Where a name could land outside the game folder.
  std::vector<std::string> Victims(const std::string& name) {
    return {outside_ + "/" + name, drive_c_ + "/" + name, "/" + name};
  }

  std::string drive_c_;
  std::string outside_;
  // A name of this test's own, also at the machine's root.
  std::string name_ = "tarvolen-guard-" + std::to_string(::getpid());
};

// The entry names, with "x" for the test's own name.
class WindowsEntryGuardTest
    : public WindowsPathGuardTest,
      public ::testing::WithParamInterface<std::string> {
 protected:
  std::string Name() {
    std::string name = GetParam();
    name.replace(name.find('x'), 1, name_);
    return name;
  }
};

TEST_P(WindowsEntryGuardTest, AnEntryLeadingOutStopsTheRun) {
  const std::string entry = Name();
  WriteArchiveFile(site_.folder() + "/" + ArchiveLocalName("core"), "core",
                   "Tarvole2" + RawEntry(entry, "escaped"));
  site_.WriteCommandFile(CommandFile(
      {"server 127.0.0.1", Keyword("update") + " core", "run client.exe"}));
  StartNginx();

  const std::string fatal = "Fatal: Unable to extract file: " + entry;
  RunToFatalStop(WindowsArguments("-window"), fatal);
  EXPECT_FALSE(ClientStarted());
  EXPECT_FALSE(FileExists(game_ + "/" + name_));
  for (const std::string& victim : Victims(name_)) {
    EXPECT_FALSE(fs::exists(victim)) << victim;
  }
  EXPECT_EQ(ReadFileOrDie(game_ + "/keep.dat"), "installed earlier\r\n");
}

INSTANTIATE_TEST_SUITE_P(Wine, WindowsEntryGuardTest,
                         ::testing::ValuesIn(WindowsOnly<std::string>(
                             {"..\\x", "../x", "\\x", "/x", "C:\\x", "C:x",
                              "a\\..\\..\\x"})),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return "Entry" + std::to_string(info.index);
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WindowsEntryGuardTest);

class WindowsSafeGuardTest : public WindowsPathGuardTest,
                             public ::testing::WithParamInterface<int> {};

TEST_P(WindowsSafeGuardTest, AnEntryInASubfolderIsWritten) {
  WriteArchiveFile(site_.folder() + "/" + ArchiveLocalName("core"), "core",
                   "Tarvole2" + RawEntry("a\\inside.txt", "escaped"));
  site_.WriteCommandFile(CommandFile(
      {"server 127.0.0.1", Keyword("update") + " core", "run client.exe"}));
  StartNginx();

  std::unique_ptr<LauncherRun> run = Run(WindowsArguments("-window"));
  EXPECT_FALSE(run->stopped()) << run->Errors();
  EXPECT_EQ(run->exit_code(), 0) << run->Errors();
  EXPECT_EQ(ReadFileOrDie(game_ + "/a/inside.txt"), "escaped");
  EXPECT_EQ(CommandLine(1), "client.exe -launcher=Lch-TS-20081214 -window");
  for (const std::string& victim : Victims("inside.txt")) {
    EXPECT_FALSE(fs::exists(victim)) << victim;
  }
  EXPECT_EQ(ReadFileOrDie(game_ + "/keep.dat"), "installed earlier\r\n");
}

// Each unsafe delete argument names a file of its own that exists outside;
// the safe ones name files inside, which must go.
TEST_P(WindowsSafeGuardTest, DeletesLeadingOutAreIgnored) {
  const std::string x = name_;
  const std::vector<std::string> unsafe = {
      "..\\" + x + "-1", "../" + x + "-2", "a\\..\\..\\" + x + "-3",
      "C:\\" + x + "-4", "\\" + x + "-5",  "/" + x + "-6",
      "C:" + x + "-7"};
  // C:NAME is relative to drive C:'s current folder, the game folder here.
  const std::vector<std::string> kept = {
      outside_ + "/" + x + "-1", outside_ + "/" + x + "-2",
      outside_ + "/" + x + "-3", drive_c_ + "/" + x + "-4",
      drive_c_ + "/" + x + "-5", drive_c_ + "/" + x + "-6",
      game_ + "/" + x + "-7"};
  for (const std::string& path : kept)
    WriteFileOrDie(path, "not to be deleted\n");
  WriteFileOrDie(game_ + "/old.dat", "not to be deleted\n");
  WriteFileOrDie(game_ + "/a/old.dat", "not to be deleted\n");
  std::vector<std::string> lines = {"server 127.0.0.1"};
  for (const std::string& argument : unsafe) {
    lines.push_back(Keyword("delete") + " " + argument);
  }
  lines.push_back(Keyword("delete") + " old.dat");
  lines.push_back(Keyword("delete") + " a\\old.dat");
  lines.push_back("run client.exe");
  site_.WriteCommandFile(CommandFile(lines));
  StartNginx();

  std::unique_ptr<LauncherRun> run = Run(WindowsArguments("-window"));
  EXPECT_FALSE(run->stopped()) << run->Errors();
  EXPECT_EQ(run->exit_code(), 0) << run->Errors();
  EXPECT_EQ(CommandLine(1), "client.exe -launcher=Lch-TS-20081214 -window");
  for (const std::string& path : kept) {
    EXPECT_TRUE(FileExists(path)) << path << " was deleted";
  }
  EXPECT_FALSE(FileExists(game_ + "/old.dat"));
  EXPECT_FALSE(FileExists(game_ + "/a/old.dat"));
}

INSTANTIATE_TEST_SUITE_P(Wine, WindowsSafeGuardTest,
                         ::testing::ValuesIn(WindowsOnly<int>({0})),
                         [](const ::testing::TestParamInfo<int>&) {
                           return "Wine";
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WindowsSafeGuardTest);

}  // namespace
}  // namespace tarvolen::testing
