// The launcher built for the incremental install mode against real nginx
// serving a published site: what is in place stays untouched, what the
// player changed is put back, and a later archive stays the last writer.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/posix/game_folder.h"
#include "tests/e2e/posix/launcher_process.h"
#include "tests/support/fakes.h"

namespace tarvolen::testing {
namespace {

namespace fs = std::filesystem;

// What stays the same while nobody writes a file: where it is on the disk
// and when it was last written, to the nanosecond.
struct Untouched {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t seconds = 0;
  long nanoseconds = 0;

  bool operator==(const Untouched&) const = default;
};

Untouched UntouchedOf(const std::string& path) {
  struct stat status = {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return {status.st_dev, status.st_ino, status.st_mtim.tv_sec,
          status.st_mtim.tv_nsec};
}

// A game of three updates, each in its own method: "core" (readme.txt,
// data/core.dat), "maps" (data/maps/harbor.map) and "tools" (bin/tool.dat),
// published in that order and installed by one run of the incremental
// launcher. Run with each runner.
class IncrementalInstallTest : public RunnerTest {
 protected:
  bool Incremental() const override { return true; }

  void SetUp() override {
    RunnerTest::SetUp();
    Source("readme.txt", "plain text\n");
    Source("data/core.dat", GameData(300000, 1));
    Source("data/maps/harbor.map", GameData(70000, 2));
    Source("bin/tool.dat", NoiseData(20000, 3));
    archives_ = {
        site_.Publish("core", source_, {"readme.txt", "data/core.dat"}, "zlib"),
        site_.Publish("maps", source_, {"data/maps"}, "bzip"),
        site_.Publish("tools", source_, {"bin/tool.dat"}, "raw"),
    };
    ServeUpdates({"core", "maps", "tools"});
    StartNginx();
    InstallClient(Client());
  }

  void ServeUpdates(const std::vector<std::string>& updates) {
    std::vector<std::string> lines = {"server 127.0.0.1"};
    for (const std::string& update : updates) {
      lines.push_back(Keyword("update") + " " + update);
    }
    lines.push_back("run " + Client());
    site_.WriteCommandFile(CommandFile(lines));
  }

  // Runs the launcher to its end and expects the client started.
  void RunOnce() {
    std::unique_ptr<LauncherRun> run = Run();
    ASSERT_EQ(run->exit_code(), 0) << last_errors_;
    ASSERT_TRUE(WaitForClient()) << Log();
    for (const auto& entry : fs::directory_iterator(game_)) {
      if (entry.path().filename().string().rfind("launch-", 0) == 0) {
        fs::remove(entry.path());
      }
    }
  }

  // Which of the updates the last run extracted, by the log.
  std::vector<std::string> Extracted() {
    std::vector<std::string> extracted;
    for (const char* update : {"core", "maps", "tools"}) {
      bool skipped = LogHas(std::string("Installed files match ") + update +
                            ".  Not extracting it\n");
      if (!skipped) extracted.push_back(update);
    }
    return extracted;
  }

  // The game folder's files but the record, which each extraction changes.
  FolderContents GameFilesButRecord() {
    FolderContents files = GameFiles();
    files.erase("tarvolen.installed");
    return files;
  }

  // Every installed file and archive, and the record.
  std::map<std::string, Untouched> Installed() {
    std::map<std::string, Untouched> installed;
    for (const auto& [name, contents] : GameFiles()) {
      installed[name] = UntouchedOf(game_ + "/" + name);
    }
    return installed;
  }

  std::vector<std::string> archives_;
};

using Updates = std::vector<std::string>;

TEST_P(IncrementalInstallTest, ASecondRunExtractsNothingAndWritesNoFile) {
  RunOnce();
  EXPECT_EQ(LogCount("Extracting - "), 4) << Log();
  const FolderContents files = GameFiles();
  EXPECT_EQ(files.at("data/maps/harbor.map"), GameData(70000, 2));
  ASSERT_EQ(files.count("tarvolen.installed"), 1u);
  EXPECT_EQ(files.at("tarvolen.installed").rfind("tarvolen-installed 2\n", 0),
            0u);
  const std::map<std::string, Untouched> before = Installed();
  for (const std::string& archive : archives_) {
    ASSERT_EQ(before.count(archive), 1u) << archive;
  }

  RunOnce();
  EXPECT_EQ(Extracted(), Updates{}) << Log();
  EXPECT_EQ(LogCount("Extracting - "), 0) << Log();
  for (const char* update : {"core", "maps", "tools"}) {
    EXPECT_TRUE(LogHas(std::string("Existing file matches download.  ") +
                       "Skipping " + update + "\n"))
        << update;
  }
  EXPECT_TRUE(LogHas("Downloading tarvolen.lc from "));
  EXPECT_TRUE(LogHas("Downloads Complete.  Running Client = " + Client()));
  EXPECT_EQ(Installed(), before);
  EXPECT_TRUE(GameFiles() == files);
  EXPECT_EQ(ReadFileOrDie(game_ + "/tarvolen.lc"),
            ReadFileOrDie(site_.folder() + "/tarvolen.lc"));
  EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_P(IncrementalInstallTest, AFileThePlayerChangedIsPutBack) {
  RunOnce();
  const FolderContents installed = GameFilesButRecord();
  struct Case {
    const char* what;
    std::function<void()> change;
    Updates extracted;
  } cases[] = {
      {"a map deleted",
       [&] { fs::remove(game_ + "/data/maps/harbor.map"); },
       {"maps", "tools"}},
      {"the readme truncated",
       [&] { fs::resize_file(game_ + "/readme.txt", 5); },
       {"core", "maps", "tools"}},
      {"the tool data edited, its size the same",
       [&] {
         const std::string path = game_ + "/bin/tool.dat";
         const fs::file_time_type written = fs::last_write_time(path);
         WriteFileOrDie(path, NoiseData(20000, 4));
         // Not the same time, however coarse the file system's clock.
         fs::last_write_time(path, written + std::chrono::seconds(2));
       },
       {"tools"}},
  };
  for (const Case& c : cases) {
    c.change();
    RunOnce();
    EXPECT_EQ(Extracted(), c.extracted) << c.what << "\n" << Log();
    EXPECT_TRUE(GameFilesButRecord() == installed) << c.what;
  }
}

TEST_P(IncrementalInstallTest, WithoutAUsableRecordEverythingIsExtracted) {
  RunOnce();
  const std::string record = ReadFileOrDie(game_ + "/tarvolen.installed");
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"deleted", [&] { fs::remove(game_ + "/tarvolen.installed"); }},
      {"cut short",
       [&] {
         WriteFileOrDie(game_ + "/tarvolen.installed",
                        record.substr(0, record.size() - 10));
       }},
      {"of another version",
       [&] {
         std::string other = record;
         other[other.find('1')] = '9';
         WriteFileOrDie(game_ + "/tarvolen.installed", other);
       }},
  };
  for (const Case& c : cases) {
    c.change();
    RunOnce();
    EXPECT_EQ(Extracted(), (Updates{"core", "maps", "tools"})) << c.what;
    // A new record, by which the next run extracts nothing.
    EXPECT_NE(ReadFileOrDie(game_ + "/tarvolen.installed"), record) << c.what;
    RunOnce();
    EXPECT_EQ(Extracted(), Updates{}) << c.what;
  }
}

// Two updates write shared.txt; when the first changes, the second is
// extracted after it again, so its copy stays, as in the classic mode.
TEST_P(IncrementalInstallTest, ALaterArchiveStaysTheLastWriterOfAFile) {
  Source("first/shared.txt", "first, version 1\n");
  Source("first/a.txt", "a, version 1\n");
  Source("second/shared.txt", "second\n");
  site_.Publish("first", source_ + "/first", {"shared.txt", "a.txt"});
  site_.Publish("second", source_ + "/second", {"shared.txt"});
  ServeUpdates({"first", "second"});
  RunOnce();
  EXPECT_EQ(ReadFileOrDie(game_ + "/shared.txt"), "second\n");
  RunOnce();
  EXPECT_EQ(LogCount("Extracting - "), 0) << Log();

  Source("first/shared.txt", "first, version 2\n");
  Source("first/a.txt", "a, version 2\n");
  site_.Publish("first", source_ + "/first", {"shared.txt", "a.txt"});
  RunOnce();
  EXPECT_EQ(LogCount("Extracting - shared.txt"), 2) << Log();
  EXPECT_EQ(ReadFileOrDie(game_ + "/a.txt"), "a, version 2\n");
  EXPECT_EQ(ReadFileOrDie(game_ + "/shared.txt"), "second\n");
  RunOnce();
  EXPECT_EQ(LogCount("Extracting - "), 0) << Log();
}

TARVOLEN_FOR_EACH_RUNNER(IncrementalInstallTest);

}  // namespace
}  // namespace tarvolen::testing
