// The launcher built for the incremental install mode makes the folders an
// entry needs and replaces each file in one rename: a game folder without
// its folders installs, a killed run leaves no file cut short, a running
// client and the launcher itself are replaced.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/extraction_behind.h"
#include "archive/archive_name.h"
#include "tests/e2e/posix/game_folder.h"
#include "tests/e2e/posix/launcher_process.h"
#include "tests/support/fakes.h"

namespace tarvolen::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kRunTimeoutMs = 60000;

// The entries of an archive, in their order: name and contents.
using Entries = std::vector<std::pair<std::string, std::string>>;

// Run with each runner, against a game folder that holds the client only.
class ReplacingInstallTest : public RunnerTest {
 protected:
  bool Incremental() const override { return true; }

  void SetUp() override {
    RunnerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    StartNginx();
    InstallClient(Client());
  }

  void TearDown() override { std::remove((game_ + "/client.hold").c_str()); }

  // Publishes the update `update` with raw `entries`, written by hand as
  // the publisher does (which keeps the launcher's own names out), and
  // serves a command file naming it.
  void Publish(const std::string& update, const Entries& entries) {
    std::string payload = "Tarvole2";
    for (const auto& [name, contents] : entries) {
      payload += RawEntry(name, contents);
    }
    WriteArchiveFile(site_.folder() + "/" + ArchiveLocalName(update.c_str()),
                     update, payload + PayloadName(""));
    site_.WriteCommandFile(
        CommandFile({"server 127.0.0.1", Keyword("update") + " " + update,
                     "run " + Client()}));
  }

  // Runs the launcher to its end and expects the client started.
  void RunOnce() {
    std::unique_ptr<LauncherRun> run = Run();
    ASSERT_EQ(run->exit_code(), 0) << last_errors_;
    ASSERT_TRUE(WaitForClient()) << Log();
    ForgetLaunches();
  }

  void ForgetLaunches() {
    for (const auto& entry : fs::directory_iterator(game_)) {
      if (entry.path().filename().string().rfind("launch-", 0) == 0) {
        fs::remove(entry.path());
      }
    }
  }

  // Each entry's file holds its contents.
  void ExpectInstalled(const Entries& entries) {
    for (const auto& [name, contents] : entries) {
      std::string found;
      EXPECT_TRUE(ReadFile(game_ + "/" + name, &found)) << name;
      EXPECT_TRUE(found == contents)
          << name << ": " << found.size() << " bytes, not " << contents.size();
    }
  }

  // The replacements' temporary files anywhere in the game folder.
  std::vector<std::string> Temporaries() {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(game_)) {
      std::string name = entry.path().filename().string();
      if (name.rfind("tvl", 0) == 0) found.push_back(name);
    }
    return found;
  }

  // A program the runner's platform runs: the fake client with `text`
  // after it, so that two versions differ.
  std::string Program(const std::string& text) {
    return ReadFileOrDie(runner_->FakeClient()) + text;
  }
};

// No folder of the game exists at the first run; a later release brings a
// new one.
TEST_P(ReplacingInstallTest,
       TheFirstRunMakesTheFoldersAndALaterReleaseAddsOne) {
  const Entries first = {{"readme.txt", "version 1\n"},
                         {"data/core/core.dat", GameData(200000, 1)},
                         {"data/maps/deep/harbor.map", GameData(5000, 2)}};
  Publish("core", first);
  RunOnce();
  ExpectInstalled(first);
  EXPECT_TRUE(fs::is_directory(game_ + "/data/maps/deep"));

  const Entries second = {{"readme.txt", "version 2\n"},
                          {"data/core/core.dat", GameData(200000, 1)},
                          {"data/maps/deep/harbor.map", GameData(5000, 2)},
                          {"data/sounds/new/bell.wav", NoiseData(3000, 3)}};
  Publish("core", second);
  RunOnce();
  ExpectInstalled(second);
  EXPECT_TRUE(Temporaries().empty());
  EXPECT_FALSE(LogHas("Warning: ")) << Log();
}

// A folder on an entry's way that is a file, or a link (to a folder outside
// the game), is never made nor gone through: the run stops.
TEST_P(ReplacingInstallTest, AFolderThatIsAFileOrALinkStopsTheRun) {
  const std::string outside = root_.path() + "/outside";
  fs::create_directories(outside);
  Publish("core", {{"readme.txt", "text\n"}, {"data/core/core.dat", "core"}});
  struct Case {
    const char* what;
    const char* link;  // the link made, or null: "data" is a file
  } cases[] = {
      {"a file", nullptr},
      {"a link", "data"},
      {"a link inside a folder", "data/core"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(game_ + "/data");
    fs::remove(game_ + "/tessary.bug");  // the fatal line waited for is new
    if (c.link == nullptr) {
      WriteFileOrDie(game_ + "/data", "a file");
    } else {
      fs::create_directories(fs::path(game_ + "/" + c.link).parent_path());
      ASSERT_EQ(::symlink(outside.c_str(), (game_ + "/" + c.link).c_str()), 0);
    }
    RunToFatalStop({}, "Fatal: Unable to extract file: data/core/core.dat");
    EXPECT_FALSE(ClientStarted());
    EXPECT_TRUE(fs::is_empty(outside));
    if (c.link == nullptr) {
      EXPECT_EQ(ReadFileOrDie(game_ + "/data"), "a file");
    }
    fs::remove(game_ + "/" + (c.link != nullptr ? c.link : "data"));
  }
}

// A run killed in the middle of an archive leaves each file whole, the old
// version or the new one; the next run puts the new one everywhere.
// The small entries after the parts make more than the launcher holds
// while an archive arrives (ExtractionBehind::kMostHeld), so this archive
// is extracted after its download, entry by entry, where a kill can land
// between two of them.
TEST_P(ReplacingInstallTest, ARunKilledInAnExtractionLeavesEveryFileWhole) {
  constexpr int kParts = 8;
  auto version = [](int v) {
    Entries entries;
    for (int i = 1; i <= kParts; ++i) {
      entries.push_back({"data/part" + std::to_string(i) + ".dat",
                         NoiseData(3 << 20, v * 100 + i)});
    }
    for (size_t i = 0; i < ExtractionBehind::kMostHeld; ++i) {
      entries.push_back(
          {"data/small/" + std::to_string(i) + ".dat", std::to_string(v)});
    }
    return entries;
  };
  Entries old_files = version(1);
  Publish("core", old_files);
  RunOnce();
  ExpectInstalled(old_files);

  // The kill must land inside the extraction. On a fast machine the run
  // may end between the line seen and the kill; then the next release is
  // tried, over the one that run installed.
  Entries new_files;
  bool killed_inside = false;
  for (int v = 2; v <= 6 && !killed_inside; ++v) {
    new_files = version(v);
    Publish("core", new_files);
    fs::remove(game_ + "/tessary.bug");  // the lines waited for are the run's
    std::unique_ptr<LauncherRun> run = StartRun();
    ASSERT_TRUE(WaitForLog("Extracting - data/part3.dat", kRunTimeoutMs))
        << Log() << run->Errors();
    ASSERT_TRUE(run->Kill()) << run->Errors();
    killed_inside = !LogHas("Downloads Complete.");
    if (!killed_inside) {
      // Its client may record its start later still: let it, so that the
      // next try does not take that start for its own.
      (void)WaitForClient();
      ForgetLaunches();
      ExpectInstalled(new_files);
      old_files = new_files;
    }
  }
  ASSERT_TRUE(killed_inside) << "every run ended before its kill";
  int replaced = 0;
  for (int i = 0; i < kParts; ++i) {
    const std::string& name = old_files[i].first;
    std::string found = ReadFileOrDie(game_ + "/" + name);
    bool whole = found == old_files[i].second || found == new_files[i].second;
    EXPECT_TRUE(whole) << name << " is neither version: " << found.size()
                       << " bytes";
    if (found == new_files[i].second) ++replaced;
  }
  // The entries before the one begun are complete.
  EXPECT_GE(replaced, 2);

  RunOnce();
  ExpectInstalled(new_files);
  EXPECT_TRUE(LogHas("Extracting - data/part1.dat\n")) << Log();
}

// The client the last run started still runs when the next run replaces
// its program: it goes on, and the new program is in place and starts.
// Windows cannot replace a running program: it is set aside and deleted by
// a start after it has ended.
TEST_P(ReplacingInstallTest, ARunningClientIsReplacedAndGoesOn) {
  WriteFileOrDie(game_ + "/client.hold", "");
  const std::string first = Program("version 1");
  const std::string second = Program("version 2");
  Publish("core", {{Client(), first}, {"readme.txt", "1\n"}});
  std::unique_ptr<LauncherRun> run = Run();
  ASSERT_EQ(run->exit_code(), 0) << last_errors_;
  ASSERT_TRUE(WaitForClient()) << Log();

  Publish("core", {{Client(), second}, {"readme.txt", "2\n"}});
  run = Run();
  ASSERT_EQ(run->exit_code(), 0) << last_errors_ << Log();
  EXPECT_TRUE(ReadFileOrDie(game_ + "/" + Client()) == second);
  EXPECT_EQ(ReadFileOrDie(game_ + "/readme.txt"), "2\n");
  ASSERT_TRUE(WaitUntil([&] { return FileExists(ClientRecord(2)); }, 20000))
      << "the new client did not start";
  if (wine()) {
    EXPECT_TRUE(ReadFileOrDie(game_ + "/tarvolen.old.0") == first);
  }
  EXPECT_FALSE(FileExists(game_ + "/launch-1.done"));

  std::remove((game_ + "/client.hold").c_str());
  for (const char* done : {"/launch-1.done", "/launch-2.done"}) {
    EXPECT_TRUE(WaitUntil([&] { return FileExists(game_ + done); }, 20000))
        << done << ": the client did not go on to its end";
  }
  if (wine()) {
    ForgetLaunches();
    RunOnce();
    EXPECT_FALSE(FileExists(game_ + "/tarvolen.old.0"));
  }
  EXPECT_TRUE(Temporaries().empty());
}

// An archive entry replaces the running launcher's own program; the run
// goes on to the client, and the next start runs the new program.
TEST_P(ReplacingInstallTest, TheLauncherUpdatesItself) {
  const std::string name =
      wine() ? "tarvolen-launcher.exe" : "tarvolen-launcher";
  const std::string launcher = game_ + "/" + name;
  const std::string update =
      ReadFileOrDie(wine() ? Windows().Setting("INCREMENTAL_LAUNCHER")
                           : TARVOLEN_INCREMENTAL_LAUNCHER_PATH) +
      "the next version";
  Publish("core", {{name, update}, {"readme.txt", "text\n"}});
  if (wine()) {
    ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;
  } else {
    fs::copy_file(TARVOLEN_INCREMENTAL_LAUNCHER_PATH, launcher);
    ASSERT_EQ(RunLauncher({}, launcher), 0) << last_errors_;
  }
  ASSERT_TRUE(WaitForClient()) << Log();
  EXPECT_TRUE(ReadFileOrDie(launcher) == update);
  if (wine()) {
    EXPECT_TRUE(FileExists(game_ + "/tarvolen.old.0"));
  } else {
    struct stat status = {};
    ASSERT_EQ(::stat(launcher.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0755u);
  }
  ForgetLaunches();

  if (wine()) {
    std::unique_ptr<LauncherRun> next =
        Windows().StartCommandLine(game_, Windows().LauncherCommand(game_, ""));
    ASSERT_TRUE(next->WaitForExit(kRunTimeoutMs)) << next->Errors();
    EXPECT_EQ(next->exit_code(), 0) << next->Errors();
    // The new launcher, in the incremental mode, removed the old one.
    EXPECT_FALSE(FileExists(game_ + "/tarvolen.old.0"));
  } else {
    ASSERT_EQ(RunLauncher({}, launcher), 0) << last_errors_;
  }
  EXPECT_TRUE(WaitForClient()) << Log();
  EXPECT_TRUE(LogHas("Installed files match core.  Not extracting it\n"))
      << Log();
  EXPECT_TRUE(ReadFileOrDie(launcher) == update);
}

TARVOLEN_FOR_EACH_RUNNER(ReplacingInstallTest);

}  // namespace
}  // namespace tarvolen::testing
