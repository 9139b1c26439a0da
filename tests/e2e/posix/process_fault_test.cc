// The launcher's process and its disk in trouble: killed in the middle of
// its work, a full disk, a read-only game folder. What was installed before
// stays intact, and the next run puts every file right.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_name.h"
#include "tests/e2e/posix/game_folder.h"
#include "tests/support/http_test_server.h"

namespace tarvolen::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kFatalExit = 2;  // batch front end after a fatal stop
constexpr char kMagic[] = "Tarvole2";

class ProcessFaultTest : public GameFolderTest {
 protected:
  void TearDown() override {
    if (mounted_) ::umount2(game_.c_str(), MNT_DETACH);
  }

  // Puts a small file system of `size` (e.g. "4m") over the game folder.
  void MountSmallDisk(const char* size) {
    ASSERT_EQ(::mount("tarvolen-test", game_.c_str(), "tmpfs", 0,
                      (std::string("size=") + size).c_str()),
              0)
        << std::strerror(errno);
    mounted_ = true;
  }

  void ServeFrom(const HttpTestServer& mirror) {
    ServeCommandFile({"mirror1.test:" + std::to_string(mirror.port())});
  }

  FolderContents Without(FolderContents contents,
                         const std::vector<std::string>& names) {
    for (const std::string& name : names) contents.erase(name);
    return contents;
  }

  const std::string archive_ = ArchiveLocalName("core");
  bool mounted_ = false;
};

TEST_F(ProcessFaultTest, KilledInTheDownloadTheNextRunCompletesIt) {
  FolderContents first = InstallFirstVersion();
  FolderContents expected;
  std::string archive = SecondVersion(&expected);
  HttpTestServer mirror;
  Reply slow = FileReply(archive);
  slow.drip_bytes = 1024;
  slow.drip_pause_ms = 20;
  mirror.Serve("/" + archive_, slow);
  ServeFrom(mirror);

  std::unique_ptr<ChildProcess> launcher = StartLauncher();
  const std::string temporary = game_ + "/TMP" + archive_;
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::error_code error;
        return fs::file_size(temporary, error) > 8192 && !error;
      },
      20000));
  launcher->Signal(SIGKILL);
  ASSERT_TRUE(launcher->WaitForExit(5000));
  EXPECT_LT(fs::file_size(temporary), archive.size());
  EXPECT_TRUE(Without(GameFiles(), {"TMP" + archive_}) == first);

  mirror.Serve("/" + archive_, FileReply(archive));
  ASSERT_EQ(RunLauncher(), 0) << last_errors_;
  EXPECT_TRUE(GameFiles() == expected);
  EXPECT_TRUE(TemporaryFiles().empty());
  EXPECT_TRUE(WaitForClient());
}

TEST_F(ProcessFaultTest, KilledInTheExtractionTheNextRunPutsEveryFileRight) {
  // Large entries that unpack from little: extraction takes a while.
  const size_t kEntry = 40 << 20;
  std::string payload = kMagic;
  std::vector<std::string> names;
  for (int i = 1; i <= 6; ++i) {
    names.push_back("big" + std::to_string(i) + ".dat");
    payload += ZlibEntry(names.back(), std::string(kEntry, 'a' + i), kEntry);
  }
  WriteArchiveFile(site_.folder() + "/" + archive_, "core", payload);
  ServeCommandFile({"127.0.0.1"});
  StartNginx();
  InstallClient();

  std::unique_ptr<ChildProcess> launcher = StartLauncher();
  ASSERT_TRUE(WaitForLog("Extracting - big2.dat\n", 20000)) << Log();
  launcher->Signal(SIGKILL);
  ASSERT_TRUE(launcher->WaitForExit(5000));
  ASSERT_FALSE(ClientStarted());
  ASSERT_FALSE(LogHas("Extracting - big6.dat")) << "extraction was not cut";

  ASSERT_EQ(RunLauncher(), 0) << last_errors_;
  EXPECT_TRUE(LogHas("Existing file matches download.  Skipping core\n"));
  for (int i = 1; i <= 6; ++i) {
    SCOPED_TRACE(names[i - 1]);
    EXPECT_TRUE(ReadFileOrDie(game_ + "/" + names[i - 1]) ==
                std::string(kEntry, 'a' + i));
  }
  EXPECT_TRUE(WaitForClient());
}

// A body without Content-Length that never ends (it outgrows the disk): the
// download stops with its fatal text; the archive and the files installed
// before are untouched, only the temporary file is left as it was.
TEST_F(ProcessFaultTest, AFullDiskStopsTheDownloadAndKeepsTheInstalledGame) {
  MountSmallDisk("4m");
  FolderContents first = InstallFirstVersion();
  HttpTestServer mirror;
  Reply endless = FileReply(NoiseData(16 << 20, 5));
  endless.length = Reply::Length::kNone;
  mirror.Serve("/" + archive_, endless);
  ServeFrom(mirror);

  EXPECT_EQ(RunLauncher(), kFatalExit) << last_errors_;
  EXPECT_TRUE(LogHas("\nFatal: Cannot write to " + archive_ + "\n")) << Log();
  EXPECT_TRUE(Without(GameFiles(), {"TMP" + archive_}) == first);
  EXPECT_FALSE(ClientStarted());
}

// Entries that outgrow the disk: a fatal stop, never a launch over files
// cut short.
TEST_F(ProcessFaultTest, AFullDiskStopsTheExtractionBeforeTheLaunch) {
  MountSmallDisk("4m");
  FolderContents first = InstallFirstVersion();
  std::string payload =
      kMagic + RawEntry("readme.txt", "version 3\n") +
      ZlibEntry("data/huge.dat", std::string(8 << 20, 'h'), 8 << 20);
  WriteArchiveFile(site_.folder() + "/" + archive_, "core", payload);

  EXPECT_EQ(RunLauncher(), kFatalExit) << last_errors_;
  EXPECT_TRUE(LogHas("\nFatal: Unable to extract file: data/huge.dat\n"))
      << Log();
  EXPECT_FALSE(ClientStarted());
  EXPECT_EQ(ReadFileOrDie(game_ + "/data/core.dat"), first.at("data/core.dat"));
}

TEST_F(ProcessFaultTest, AReadOnlyGameFolderStopsWithItsText) {
  FolderContents first = InstallFirstVersion();
  ASSERT_EQ(::mount(game_.c_str(), game_.c_str(), nullptr, MS_BIND, nullptr),
            0);
  mounted_ = true;
  ASSERT_EQ(::mount(nullptr, game_.c_str(), nullptr,
                    MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr),
            0)
      << std::strerror(errno);

  std::unique_ptr<ChildProcess> launcher = StartLauncher();
  ASSERT_TRUE(launcher->WaitForExit(60000));
  EXPECT_EQ(launcher->exit_code(), kFatalExit);
  EXPECT_EQ(launcher->Output(), "Cannot open tessary.bug for writing");
  EXPECT_NE(launcher->Errors().find(
                "Fatal: Cannot write to output file: tarvolen.lc"),
            std::string::npos)
      << launcher->Errors();
  EXPECT_TRUE(GameFiles() == first);
  EXPECT_FALSE(ClientStarted());
}

}  // namespace
}  // namespace tarvolen::testing
