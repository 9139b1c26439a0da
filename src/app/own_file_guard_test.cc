#include "app/own_file_guard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "archive/archive_name.h"
#include "net/temporary_download.h"
#include "tests/support/fakes.h"
#include "util/own_files.h"

namespace tarvolen {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// A download put in place through the guard over the real files, as the
// launcher's fetches do: the temporary file is written, then committed to
// the kept name.
class OwnFileGuardTest : public ::testing::Test {
 protected:
  OwnFileGuardTest() { guard_.ReportTo(&world_.reporter); }

  void Download(const std::string& name, const std::string& contents) {
    TemporaryDownload download(guard_, world_.reporter, name.c_str());
    download.Write(contents.data(), static_cast<int>(contents.size()));
    download.FinishWriting();
    download.Commit();
  }

  // What reading `name` through the guard gives; "(none)" when it opens
  // nothing.
  std::string ReadBack(const std::string& name) {
    std::unique_ptr<File> file = guard_.Open(name.c_str(), "rb");
    if (file == nullptr) return "(none)";
    char buffer[64] = {};
    size_t size = file->Read(buffer, sizeof(buffer));
    return std::string(buffer, size);
  }

  // The files of the replacements' pattern at the top of the game folder.
  static int OwnTemporaries() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(".")) {
      if (IsReplacementTemporaryName(entry.path().filename().string())) {
        ++count;
      }
    }
    return count;
  }

  testing::ScopedTempDir dir_;
  testing::FakeWorld world_;
  OwnFileGuard guard_{*world_.files};
  const std::string archive_ = ArchiveLocalName("core");
};

// With nothing in the way the file takes its name and nothing is said.
TEST_F(OwnFileGuardTest, AFreeKeptNameTakesTheFile) {
  Download(archive_, "archive");
  EXPECT_EQ(testing::ReadFileOrDie(archive_), "archive");
  EXPECT_EQ(OwnTemporaries(), 0);
  guard_.RemoveKeptInstead();
  EXPECT_EQ(testing::ReadFileOrDie(archive_), "archive");
  EXPECT_THAT(world_.MainLog(), Not(HasSubstr("Cannot remove")));
}

// A folder that is not empty at a kept name stays as it is, with what is in
// it; the file goes to a name of the guard's own, which every later call on
// the kept name reaches, until the run's end removes it.
TEST_F(OwnFileGuardTest, AKeptNameThatCannotBeClearedIsStoodInFor) {
  for (const std::string& name :
       {archive_, archive_ + ".kept", std::string("tarvolen.lc")}) {
    SCOPED_TRACE(name);
    fs::create_directory(name);
    testing::WriteFileOrDie(name + "/kept.txt", "kept");

    Download(name, "first");
    EXPECT_EQ(ReadBack(name), "first");
    EXPECT_TRUE(guard_.Exists(name.c_str()));
    EXPECT_EQ(OwnTemporaries(), 1);
    EXPECT_THAT(world_.MainLog(),
                HasSubstr("Warning: Cannot remove " + name + ", using tvl"));
    EXPECT_FALSE(fs::exists("TMP" + name));

    // A second download in the same run replaces the stand-in.
    Download(name, "second");
    EXPECT_EQ(ReadBack(name), "second");
    EXPECT_EQ(OwnTemporaries(), 1);

    guard_.RemoveKeptInstead();
    EXPECT_EQ(OwnTemporaries(), 0);
    EXPECT_EQ(ReadBack(name), "(none)");
    EXPECT_EQ(testing::ReadFileOrDie(name + "/kept.txt"), "kept");
  }
}

}  // namespace
}  // namespace tarvolen
