// The launcher built for the incremental install mode against real nginx
// serving a published site: what is in place stays untouched, what the
// player changed is put back, and a later archive stays the last writer.
// Each scenario runs twice: on a site of archives alone, and with the
// launcher built with the test keys too on the same site signed by the
// publisher, whose archives are patched from their block indexes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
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

// The launcher and site of a scenario: the runner, and whether the site is
// signed (by the publisher's `sign`, which lists the block indexes `pack`
// wrote) and the launcher has the test keys.
struct Variant {
  RunnerKind runner;
  bool keyed;
};

std::vector<Variant> VariantsUnder(RunnerKind kind) {
  return OnlyUnder(kind, std::vector<Variant>{{kind, false}, {kind, true}});
}

// For GoogleTest's messages.
void PrintTo(const Variant& variant, std::ostream* out) {
  *out << RunnerName(variant.runner) << (variant.keyed ? ", signed" : "");
}

std::string VariantName(const ::testing::TestParamInfo<Variant>& info) {
  return info.param.keyed ? "Signed" : "Unsigned";
}

// A game of three updates, each in its own method: "core" (readme.txt,
// data/core.dat), "maps" (data/maps/harbor.map) and "tools" (bin/tool.dat),
// published in that order and installed by one run of the incremental
// launcher. Run with each runner and variant.
class IncrementalInstallTest : public GameFolderTest,
                               public ::testing::WithParamInterface<Variant> {
 protected:
  RunnerKind Kind() const override { return GetParam().runner; }
  bool WithKeys() const override { return GetParam().keyed; }
  bool Incremental() const override { return true; }
  bool keyed() const { return GetParam().keyed; }

  void SetUp() override {
    GameFolderTest::SetUp();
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
    Release();
  }

  // Makes the site's files a release: signed anew, with the next serial,
  // in the signed variant.
  void Release() {
    if (!keyed()) return;
    site_.Sign(TARVOLEN_TEST_SITE_NAME, ++serial_,
               std::string(TARVOLEN_TEST_KEYS_DIR) + "/first.key");
  }

  // How many requests nginx has logged for the archive `archive` (not its
  // index).
  int Requests(const std::string& archive) {
    const std::string log = nginx_.AccessLog();
    const std::string asked = " /" + archive;
    int count = 0;
    for (size_t at = log.find(asked); at != std::string::npos;
         at = log.find(asked, at + 1)) {
      const char next = log[at + asked.size()];
      if (next == ' ' || next == '?') ++count;
    }
    return count;
  }

  // The fetched bytes of the last run's "Patched <update> with F of S bytes
  // fetched" line and S; {-1, -1} when it has none.
  std::pair<int64_t, int64_t> Patched(const std::string& update) {
    std::smatch match;
    const std::string log = Log();
    if (!std::regex_search(log, match,
                           std::regex("Patched " + update +
                                      " with ([0-9]+) of ([0-9]+) bytes "
                                      "fetched\n"))) {
      return {-1, -1};
    }
    return {std::stoll(match[1].str()), std::stoll(match[2].str())};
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

  // The game folder's files but the record, which each extraction changes,
  // and the manifest, which comes with the command file at every start.
  FolderContents GameFilesButRecord() {
    FolderContents files = GameFiles();
    files.erase("tarvolen.installed");
    files.erase("tarvolen.manifest");
    return files;
  }

  // Every installed file and archive, the record and the accepted serial,
  // but the manifest: it comes with the command file at every start.
  std::map<std::string, Untouched> Installed() {
    std::map<std::string, Untouched> installed;
    for (const auto& [name, contents] : GameFiles()) {
      if (name == "tarvolen.manifest") continue;
      installed[name] = UntouchedOf(game_ + "/" + name);
    }
    return installed;
  }

  std::vector<std::string> archives_;
  int64_t serial_ = 0;
};

using Updates = std::vector<std::string>;

TEST_P(IncrementalInstallTest, ASecondRunExtractsNothingAndWritesNoFile) {
  RunOnce();
  EXPECT_EQ(LogCount("Extracting - "), 4) << Log();
  const FolderContents files = GameFiles();
  EXPECT_EQ(files.at("data/maps/harbor.map"), GameData(70000, 2));
  ASSERT_EQ(files.count("tarvolen.installed"), 1u);
  EXPECT_EQ(files.at("tarvolen.installed").rfind("tarvolen-installed 3\n", 0),
            0u);
  const std::map<std::string, Untouched> before = Installed();
  for (const std::string& archive : archives_) {
    ASSERT_EQ(before.count(archive), 1u) << archive;
  }

  const int archive_requests = Requests(archives_[0]);

  RunOnce();
  EXPECT_EQ(Extracted(), Updates{}) << Log();
  EXPECT_EQ(LogCount("Extracting - "), 0) << Log();
  // Unsigned, each archive's first bytes are compared with the server's;
  // signed, the record vouches for it and nothing is asked.
  EXPECT_EQ(Requests(archives_[0]) - archive_requests, keyed() ? 0 : 1);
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

// Each archive's check at a no-op start asks nginx for its 24 check bytes
// alone, and nginx sends just those: its access log has a 206 of 24 bytes
// for each archive, and no other answer.
TEST_P(IncrementalInstallTest, TheNoOpStartGetsEachArchivesCheckBytesAlone) {
  if (keyed())
    GTEST_SKIP() << "the record vouches for each archive: none "
                    "is asked for at a no-op start";
  RunOnce();
  const size_t before = nginx_.AccessLog().size();
  RunOnce();
  EXPECT_EQ(Extracted(), Updates{}) << Log();
  const std::string log = nginx_.AccessLog().substr(before);
  for (const std::string& archive : archives_) {
    std::vector<std::string> answers;  // "<status> <body bytes>"
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(" /" + archive + "?") == std::string::npos) continue;
      std::smatch match;
      ASSERT_TRUE(
          std::regex_search(line, match, std::regex("\" ([0-9]+ [0-9]+) ")))
          << line;
      answers.push_back(match[1].str());
    }
    EXPECT_EQ(answers, std::vector<std::string>{"206 24"}) << archive << log;
  }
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
      // What the launcher before the stored entries wrote: the upgrade
      // extracts everything once.
      {"of the version before",
       [&] {
         const std::string now = ReadFileOrDie(game_ + "/tarvolen.installed");
         std::string before = std::regex_replace(
             now, std::regex("\n(file [0-9]+ [0-9.]+) [0-9]+ [0-9a-f]{16} "),
             "\n$1 ");
         before.replace(0, before.find('\n'), "tarvolen-installed 2");
         ASSERT_NE(before, now);
         WriteFileOrDie(game_ + "/tarvolen.installed", before);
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
  Release();
  RunOnce();
  EXPECT_EQ(LogCount("Extracting - shared.txt"), 2) << Log();
  EXPECT_EQ(ReadFileOrDie(game_ + "/a.txt"), "a, version 2\n");
  EXPECT_EQ(ReadFileOrDie(game_ + "/shared.txt"), "second\n");
  RunOnce();
  EXPECT_EQ(LogCount("Extracting - "), 0) << Log();
}

// A release that changes one entry of the first archive: signed, the
// archive is patched; either way it writes only that entry and the
// archives after it are extracted whole, the other files stay as they
// were, and the next start is a no-op again.
TEST_P(IncrementalInstallTest, AReleaseWithOneChangedEntryIsInstalled) {
  RunOnce();
  Source("readme.txt", "plain text, version 2\n");
  site_.Publish("core", source_, {"readme.txt", "data/core.dat"}, "zlib");
  Release();
  const Untouched map_before = UntouchedOf(game_ + "/data/maps/harbor.map");
  const Untouched core_before = UntouchedOf(game_ + "/data/core.dat");

  RunOnce();
  EXPECT_EQ(Extracted(), (Updates{"core", "maps", "tools"})) << Log();
  EXPECT_EQ(LogCount("Extracting - readme.txt"), 1) << Log();
  EXPECT_EQ(LogCount("Extracting - data/core.dat"), 0) << Log();
  EXPECT_EQ(UntouchedOf(game_ + "/data/core.dat"), core_before);
  EXPECT_EQ(ReadFileOrDie(game_ + "/data/core.dat"), GameData(300000, 1));
  EXPECT_EQ(ReadFileOrDie(game_ + "/readme.txt"), "plain text, version 2\n");
  EXPECT_TRUE(ReadFileOrDie(game_ + "/" + archives_[0]) ==
              ReadFileOrDie(site_.folder() + "/" + archives_[0]));
  const auto [fetched, size] = Patched("core");
  if (keyed()) {
    EXPECT_GT(fetched, 0) << Log();
    EXPECT_LT(fetched, size) << Log();
  } else {
    EXPECT_EQ(fetched, -1) << Log();
  }
  EXPECT_NE(UntouchedOf(game_ + "/data/maps/harbor.map"), map_before);
  const std::map<std::string, Untouched> installed = Installed();

  RunOnce();
  EXPECT_EQ(Extracted(), Updates{}) << Log();
  EXPECT_EQ(Installed(), installed);
}

// The same release with the changed archive last in the list: the one
// changed entry is the one file written and the one "Extracting -" line;
// every other file keeps its place on the disk and its time.
TEST_P(IncrementalInstallTest, AChangedArchiveWritesOnlyTheEntryThatChanged) {
  ServeUpdates({"maps", "tools", "core"});
  RunOnce();
  Source("readme.txt", "plain text, version 2\n");
  site_.Publish("core", source_, {"readme.txt", "data/core.dat"}, "zlib");
  Release();
  const char* const kOthers[] = {"data/core.dat", "data/maps/harbor.map",
                                 "bin/tool.dat"};
  std::map<std::string, Untouched> before;
  for (const char* other : kOthers)
    before[other] = UntouchedOf(game_ + "/" + other);
  const Untouched readme_before = UntouchedOf(game_ + "/readme.txt");

  RunOnce();
  EXPECT_EQ(LogCount("Extracting - "), 1) << Log();
  EXPECT_EQ(LogCount("Extracting - readme.txt\n"), 1) << Log();
  EXPECT_EQ(ReadFileOrDie(game_ + "/readme.txt"), "plain text, version 2\n");
  EXPECT_NE(UntouchedOf(game_ + "/readme.txt"), readme_before);
  for (const char* other : kOthers) {
    EXPECT_EQ(UntouchedOf(game_ + "/" + other), before[other]) << other;
  }
  EXPECT_EQ(ReadFileOrDie(game_ + "/data/core.dat"), GameData(300000, 1));
  EXPECT_TRUE(TemporaryFiles().empty());

  RunOnce();
  EXPECT_EQ(LogCount("Extracting - "), 0) << Log();
}

// An archive damaged after it was installed (a byte inside its payload):
// while its size, time and first bytes are still those of the record, the
// record vouches for it and it is kept unread, nothing extracted; once its
// time differs too it is read, found wrong and fetched again (signed: by
// patching it), and it and the archives after it are extracted.
TEST_P(IncrementalInstallTest, ADamagedArchiveIsReadOnlyWhenItsRecordDiffers) {
  RunOnce();
  const std::string path = game_ + "/" + archives_[0];
  const std::string published = ReadFileOrDie(path);
  const FolderContents installed = GameFilesButRecord();
  struct Case {
    const char* what;
    bool time_kept;
    Updates extracted;
  } cases[] = {
      {"its record still matches", true, {}},
      {"its time changed", false, {"core", "maps", "tools"}},
  };
  for (const Case& c : cases) {
    std::string damaged = published;
    damaged[damaged.size() / 2] ^= 0x55;
    const fs::file_time_type written = fs::last_write_time(path);
    WriteFileOrDie(path, damaged);
    fs::last_write_time(
        path, c.time_kept ? written : written + std::chrono::seconds(2));
    const int requests = Requests(archives_[0]);

    RunOnce();
    EXPECT_EQ(Extracted(), c.extracted) << c.what << "\n" << Log();
    EXPECT_TRUE(ReadFileOrDie(path) == (c.time_kept ? damaged : published))
        << c.what;
    FolderContents expected = installed;
    expected[archives_[0]] = c.time_kept ? damaged : published;
    EXPECT_TRUE(GameFilesButRecord() == expected) << c.what;
    if (c.time_kept) {
      // Unsigned, its first bytes are still compared with the server's.
      EXPECT_EQ(Requests(archives_[0]) - requests, keyed() ? 0 : 1) << c.what;
    } else {
      EXPECT_EQ(Patched("core").first > 0, keyed()) << c.what << Log();
    }
    EXPECT_TRUE(TemporaryFiles().empty()) << c.what;
    WriteFileOrDie(path, published);  // as the next case begins
    RunOnce();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Native, IncrementalInstallTest,
    ::testing::ValuesIn(VariantsUnder(RunnerKind::kNative)), VariantName);
INSTANTIATE_TEST_SUITE_P(Wine, IncrementalInstallTest,
                         ::testing::ValuesIn(VariantsUnder(RunnerKind::kWine)),
                         VariantName);

}  // namespace
}  // namespace tarvolen::testing
