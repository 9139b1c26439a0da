// What stands at the names of the launcher's own working files is never
// written through, never hangs a run and never stops it: a link to a file
// outside the game folder, a dangling link, a hard link to a file outside,
// a FIFO, a folder (empty, or with a file in it). Each run plants several
// things at once, at the temporary names of the archive, the command file
// and (incremental mode) the installed record, and for a launcher with keys
// at the manifest's, the serial's and the block index's.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_name.h"
#include "tests/e2e/posix/game_folder.h"
#include "tests/support/fakes.h"

namespace tarvolen::testing {
namespace {

namespace fs = std::filesystem;

enum class Planted {
  kFileLink,
  kDanglingLink,
  kHardLink,
  kFifo,
  kEmptyFolder,
  kFullFolder,
};

// One thing planted at one name.
struct Plant {
  std::string name;
  Planted planted;
};

class PlantedFilesTest : public RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    fs::create_directories(outside_);
    WriteFileOrDie(victim_, kVictim);
    StartNginx();
    InstallClient(Client());
  }

  // Publishes release `version` of "core" and serves a command file for it.
  void Publish(int version) {
    Source("readme.txt", "version " + std::to_string(version) + "\n");
    Source("data/core.dat", GameData(100000, version));
    site_.Publish("core", source_, {"readme.txt", "data/core.dat"}, "zlib");
    site_.WriteCommandFile(CommandFile(
        {"server 127.0.0.1", Keyword("update") + " core", "run " + Client()}));
  }

  void PlantAll(const std::vector<Plant>& plants) {
    for (const Plant& plant : plants) {
      const std::string path = game_ + "/" + plant.name;
      switch (plant.planted) {
        case Planted::kFileLink:
          ASSERT_EQ(::symlink(victim_.c_str(), path.c_str()), 0) << path;
          break;
        case Planted::kDanglingLink:
          ASSERT_EQ(::symlink(made_.c_str(), path.c_str()), 0) << path;
          break;
        case Planted::kHardLink:
          ASSERT_EQ(::link(victim_.c_str(), path.c_str()), 0) << path;
          break;
        case Planted::kFifo:
          ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0) << path;
          break;
        case Planted::kEmptyFolder:
          ASSERT_TRUE(fs::create_directory(path)) << path;
          break;
        case Planted::kFullFolder:
          ASSERT_TRUE(fs::create_directory(path)) << path;
          WriteFileOrDie(path + "/kept.txt", "kept");
          break;
      }
    }
  }

  // Runs the launcher with `plants` in place and expects the run complete
  // (the release `version` installed, the client started) and nothing
  // outside the game folder changed.
  void RunWith(int version, const std::vector<Plant>& plants) {
    PlantAll(plants);
    if (HasFatalFailure()) return;
    std::unique_ptr<LauncherRun> run = Run();
    ASSERT_FALSE(run->stopped()) << run->Errors() << Log();
    ASSERT_EQ(run->exit_code(), 0) << run->Errors() << Log();
    ASSERT_TRUE(WaitForClient()) << Log();
    EXPECT_EQ(ReadFileOrDie(game_ + "/readme.txt"),
              "version " + std::to_string(version) + "\n");
    EXPECT_EQ(ReadFileOrDie(victim_), kVictim);
    EXPECT_EQ(fs::hard_link_count(victim_), 1u);
    EXPECT_FALSE(fs::exists(made_));
    for (const Plant& plant : plants) {
      const std::string path = game_ + "/" + plant.name;
      EXPECT_FALSE(fs::is_symlink(path)) << plant.name;
      if (plant.planted == Planted::kFullFolder) {
        EXPECT_EQ(ReadFileOrDie(path + "/kept.txt"), "kept") << plant.name;
        EXPECT_TRUE(LogHas("Warning: Cannot remove " + plant.name)) << Log();
      }
    }
    EXPECT_FALSE(fs::is_symlink(game_ + "/" + archive_));
    ForgetLaunches();
  }

  void ForgetLaunches() {
    for (const auto& entry : fs::directory_iterator(game_)) {
      if (entry.path().filename().string().rfind("launch-", 0) == 0) {
        fs::remove(entry.path());
      }
    }
  }

  static constexpr char kVictim[] = "a file of another folder\n";
  const std::string outside_ = root_.path() + "/outside";
  const std::string victim_ = outside_ + "/victim.dat";
  const std::string made_ = outside_ + "/made.dat";
  const std::string archive_ = ArchiveLocalName("core");
};

TEST_P(PlantedFilesTest, NothingPlantedAtATemporaryNameIsWrittenThrough) {
  const std::string tmp_archive = "TMP" + archive_;
  Publish(1);
  RunWith(1, {{tmp_archive, Planted::kFileLink},
              {"TMPtarvolen.lc", Planted::kFifo}});
  fs::remove(game_ + "/" + tmp_archive);
  fs::remove(game_ + "/TMPtarvolen.lc");

  Publish(2);
  RunWith(2, {{tmp_archive, Planted::kHardLink},
              {"TMPtarvolen.lc", Planted::kDanglingLink}});
  fs::remove(game_ + "/" + tmp_archive);
  fs::remove(game_ + "/TMPtarvolen.lc");

  Publish(3);
  RunWith(3, {{tmp_archive, Planted::kFullFolder},
              {"TMPtarvolen.lc", Planted::kEmptyFolder}});
  EXPECT_FALSE(fs::exists(game_ + "/TMPtarvolen.lc"));
}

TARVOLEN_FOR_EACH_RUNNER(PlantedFilesTest);

// The incremental mode's installed record, and the temporary files of
// replacements a killed run left.
class PlantedIncrementalFilesTest : public PlantedFilesTest {
 protected:
  bool Incremental() const override { return true; }
};

TEST_P(PlantedIncrementalFilesTest, TheRecordIsNeverWrittenThrough) {
  Publish(1);
  fs::create_directories(game_ + "/data");
  WriteFileOrDie(game_ + "/data/tvl00c0ffee.tmp", "left by a killed run");
  RunWith(1, {{"TMPtarvolen.installed", Planted::kFifo},
              {"TMP" + archive_, Planted::kEmptyFolder}});
  EXPECT_FALSE(fs::exists(game_ + "/data/tvl00c0ffee.tmp"));
  fs::remove(game_ + "/TMPtarvolen.installed");

  Publish(2);
  RunWith(2, {{"TMPtarvolen.installed", Planted::kHardLink}});
  fs::remove(game_ + "/TMPtarvolen.installed");

  Publish(3);
  fs::remove(game_ + "/tarvolen.installed");
  RunWith(3, {{"TMPtarvolen.installed", Planted::kFullFolder},
              {"tarvolen.installed", Planted::kFileLink}});
  EXPECT_TRUE(fs::is_regular_file(game_ + "/tarvolen.installed"));
}

TARVOLEN_FOR_EACH_RUNNER(PlantedIncrementalFilesTest);

// The files only a launcher built with keys writes: the manifest's and the
// serial's temporary files, the serial itself, and the temporary file of
// an archive's block index, which only a patch fetches (an older archive
// in place, a new release on the site).
class PlantedSignedFilesTest : public PlantedFilesTest {
 protected:
  bool WithKeys() const override { return true; }

  // Publish, and the site signed anew with the next serial.
  void Release(int version) {
    Publish(version);
    site_.Sign(TARVOLEN_TEST_SITE_NAME, ++serial_,
               std::string(TARVOLEN_TEST_KEYS_DIR) + "/first.key");
  }

  void RemoveAll(const std::vector<Plant>& plants) {
    for (const Plant& plant : plants) fs::remove_all(game_ + "/" + plant.name);
  }

  int64_t serial_ = 0;
};

TEST_P(PlantedSignedFilesTest, NothingPlantedAtAKeyedFileIsWrittenThrough) {
  const std::string tmp_blocks = "TMP" + archive_ + ".blocks";
  Release(1);
  const std::vector<Plant> first = {{"TMPtarvolen.manifest", Planted::kFifo},
                                    {"TMPtarvolen.serial", Planted::kFileLink},
                                    {"tarvolen.serial", Planted::kHardLink}};
  RunWith(1, first);
  RemoveAll({first[0], first[1]});
  EXPECT_EQ(ReadFileOrDie(game_ + "/tarvolen.serial").rfind("1", 0), 0u);

  const std::vector<std::vector<Plant>> patch_runs = {
      {{tmp_blocks, Planted::kFileLink},
       {"TMPtarvolen.manifest", Planted::kHardLink},
       {"TMPtarvolen.serial", Planted::kDanglingLink}},
      {{tmp_blocks, Planted::kHardLink},
       {"TMPtarvolen.manifest", Planted::kDanglingLink},
       {"TMPtarvolen.serial", Planted::kFifo}},
      {{tmp_blocks, Planted::kFifo},
       {"TMPtarvolen.manifest", Planted::kEmptyFolder},
       {"TMPtarvolen.serial", Planted::kHardLink}},
      {{tmp_blocks, Planted::kFullFolder},
       {"TMPtarvolen.manifest", Planted::kFullFolder},
       {"TMPtarvolen.serial", Planted::kFullFolder},
       {"tarvolen.serial", Planted::kFullFolder}},
  };
  int version = 1;
  for (const std::vector<Plant>& plants : patch_runs) {
    SCOPED_TRACE(++version);
    Release(version);
    // The accepted serial makes way for what is planted at its name.
    for (const Plant& plant : plants) fs::remove(game_ + "/" + plant.name);
    RunWith(version, plants);
    EXPECT_TRUE(LogHas("Patched core with")) << Log();
    RemoveAll(plants);
  }
}

TARVOLEN_FOR_EACH_RUNNER(PlantedSignedFilesTest);

}  // namespace
}  // namespace tarvolen::testing
