// Every publisher command on a site, a key or an archive that is not what
// it should be: whatever stands at the name, the command ends by itself
// with an exit code below 128 (no crash, no sanitizer report), within the
// time limit and the memory limit of the run (tests/support/publisher_run).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_name.h"
#include "tests/support/fakes.h"
#include "tests/support/publisher_run.h"

namespace tarvolen {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::Publish;
using testing::ScopedTempDir;
using testing::WriteFileOrDie;

const std::string kArchive = ArchiveLocalName("base");

// What a bad input is, put where a good file stood.
struct Kind {
  const char* what;
  std::function<void(const std::string&)> make;
};

const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> kinds = {
      {"missing", [](const std::string&) {}},
      {"empty", [](const std::string& path) { WriteFileOrDie(path, ""); }},
      // A link to itself: no one can open it, not even root.
      {"unreadable",
       [](const std::string& path) {
         fs::create_symlink(fs::path(path).filename(), path);
       }},
      {"a FIFO",
       [](const std::string& path) {
         ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path;
       }},
      {"a link to a device",
       [](const std::string& path) { fs::create_symlink("/dev/zero", path); }},
      {"a folder",
       [](const std::string& path) {
         fs::create_directory(path);
         WriteFileOrDie(path + "/inside", "x");
       }},
      // Sparse: 8 GiB that take no room.
      {"of an absurd size",
       [](const std::string& path) {
         WriteFileOrDie(path, "");
         fs::resize_file(path, uintmax_t{8} << 30);
       }},
  };
  return kinds;
}

class BadInputTest : public ::testing::Test {
 protected:
  // A good signed site, a copy of it as the old site, its key and the
  // game files it was packed from.
  void SetUp() override {
    fs::create_directories("game");
    WriteFileOrDie("game/a.txt", "the game");
    fs::create_directories("site");
    WriteFileOrDie("site/tarvolen.lc", "server h\nupdate base\nrun game\n");
    ASSERT_EQ(Run({"pack", "--name", "base", "--out", "site", "--base", "game",
                   "game/a.txt"}),
              0);
    Outcome keygen = Publish({"keygen", "--out", "key"});
    ASSERT_EQ(keygen.exit_code, 0) << keygen.err;
    public_key_ = keygen.out.substr(0, 64);
    ASSERT_EQ(Sign(), 0);
    fs::copy("site", "old", fs::copy_options::recursive);
  }

  int Run(const std::vector<std::string>& arguments) {
    Outcome run = Publish(arguments);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.exit_code;
  }
  int Sign() {
    return Run({"sign", "--key", "key.key", "--serial", "1", "--expires",
                "2099-01-01T00:00:00Z", "site"});
  }

  // Puts each kind of bad input at `path` in turn, running each of
  // `commands` on it.
  void Expect(const std::string& path,
              const std::vector<std::vector<std::string>>& commands) {
    const std::string saved = "saved";
    fs::rename(path, saved);
    for (const Kind& kind : Kinds()) {
      kind.make(path);
      for (const std::vector<std::string>& command : commands) {
        std::string shown;
        for (const std::string& word : command) shown += " " + word;
        SCOPED_TRACE(path + " " + kind.what + ":" + shown);
        Outcome run = Publish(command);
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.signal, 0);
        EXPECT_GE(run.exit_code, 0);
        EXPECT_LT(run.exit_code, 128) << run.err;
        fs::remove_all("out");
      }
      // Only what the kind made goes (not the target of a link).
      if (fs::is_symlink(fs::symlink_status(path)) ||
          fs::exists(fs::symlink_status(path))) {
        fs::remove_all(path);
      }
    }
    fs::rename(saved, path);
  }

  std::vector<std::vector<std::string>> SiteCommands() const {
    return {
        {"check", "site"},
        {"check", "site", "--json", "--strict"},
        {"check", "site", "--public-key", public_key_, "--platform",
         "Linux/x86_64"},
        {"check", "site", "--incremental"},
        {"diff", "old", "site"},
        {"diff", "site", "old", "--json"},
        {"sign", "--key", "key.key", "--serial", "2", "--expires",
         "2099-01-01T00:00:00Z", "site"},
    };
  }

  std::string public_key_;
  ScopedTempDir dir_;  // made first, so the site is made inside it
};

TEST_F(BadInputTest, AtTheSiteItself) { Expect("site", SiteCommands()); }

TEST_F(BadInputTest, AtTheCommandFile) {
  Expect("site/tarvolen.lc", SiteCommands());
}

TEST_F(BadInputTest, AtTheManifest) {
  Expect("site/tarvolen.manifest", SiteCommands());
}

TEST_F(BadInputTest, AtAnArchive) {
  std::vector<std::vector<std::string>> commands = SiteCommands();
  const std::string path = "site/" + kArchive;
  commands.push_back({"list", "--name", "base", path});
  commands.push_back({"verify", path});
  commands.push_back({"extract", "--name", "base", "-C", "out", path});
  commands.push_back({"index", "--name", "base", path});
  Expect(path, commands);
}

TEST_F(BadInputTest, AtABlockIndex) {
  Expect("site/" + kArchive + ".blocks", SiteCommands());
}

TEST_F(BadInputTest, AtTheSigningKey) {
  Expect("key.key", {{"sign", "--key", "key.key", "--serial", "2", "--expires",
                      "2099-01-01T00:00:00Z", "site"}});
}

TEST_F(BadInputTest, AtWhatPackAndKeygenReadOrWrite) {
  Expect("game/a.txt", {{"pack", "--name", "base", "--out", "out", "--base",
                         "game", "game/a.txt"},
                        {"pack", "--name", "base", "--out", "out", "game"}});
  Expect("game", {{"pack", "--name", "base", "--out", "out", "--base", "game",
                   "game"}});
  fs::create_directories("made");
  WriteFileOrDie("made/k.key", "");
  Expect("made/k.key", {{"keygen", "--out", "made/k"}});
  Expect("made", {{"pack", "--name", "base", "--out", "made", "game/a.txt"},
                  {"keygen", "--out", "made/k"}});
}

}  // namespace
}  // namespace tarvolen
