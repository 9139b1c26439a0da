// What the launcher takes from the game folder and what the client gets of
// the launcher's own.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/posix/game_folder.h"
#include "tests/support/fakes.h"

namespace tarvolen::testing {
namespace {

class LocalFilesTest : public GameFolderTest {};

// A FIFO would block the open and a link to /dev/zero would be read for
// ever: each counts as missing, as a folder does.
TEST_F(LocalFilesTest, LocalFilesThatAreNoFilesCountAsMissing) {
  site_.WriteCommandFile("server 127.0.0.1\nrun client\n");
  StartNginx();
  InstallClient("client");
  ASSERT_EQ(::mkfifo((game_ + "/ref.txt").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", (game_ + "/alteredclient.lc").c_str()), 0);
  ASSERT_EQ(::mkdir((game_ + "/developer.lc").c_str(), 0755), 0);

  ASSERT_EQ(RunLauncher(), 0) << last_errors_;
  EXPECT_EQ(Launch(1),
            (std::vector<std::string>{"client", "-launcher=Lch-TS-20081214"}));
  EXPECT_TRUE(LogHas("No referer found\n"));
}

// After a whole run (log, archives, sockets) the client starts with
// standard input, output and error only.
TEST_F(LocalFilesTest, TheClientInheritsOnlyStandardInputOutputAndError) {
  Source("readme.txt", "text\n");
  site_.Publish("core", source_, {"readme.txt"}, "zlib");
  site_.WriteCommandFile("server 127.0.0.1\n" + UpdateKeyword() +
                         " core\nrun client\n");
  StartNginx();
  InstallClient("client");
  WriteFileOrDie(game_ + "/ref.txt", "e2e\n");

  ASSERT_EQ(RunLauncher(), 0) << last_errors_;
  ASSERT_FALSE(Launch(1).empty());
  EXPECT_EQ(ReadFileOrDie(game_ + "/launch-1.fds"), "0 1 2\n");
}

}  // namespace
}  // namespace tarvolen::testing
