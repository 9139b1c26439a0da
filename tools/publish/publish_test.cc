// Runs the built tarvolen-publish and reads what it makes with the
// launcher's own reader.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_name.h"
#include "archive/archive_reader.h"
#include "archive/secure_file_writer.h"
#include "tests/support/fakes.h"
#include "tests/support/hostile_names.h"
#include "tests/support/publisher_run.h"
#include "util/launcher_version.h"
#include "util/path_guard.h"

extern char** environ;

namespace tarvolen {
namespace {

namespace fs = std::filesystem;
using testing::FakeWorld;
using testing::ReadFileOrDie;
using testing::ScopedTempDir;
using testing::WriteFileOrDie;

// The backslash is part of the update name. Its file-name part, in either letter case, decides the
// archive's file name, while the whole name decides the key.
constexpr char kUpdate[] = "Data\\Core.bin";
// What the name command prints for kUpdate. The other tests build their paths from it, so a change
// of the naming rule has to be made here too.
const std::string kArchive = "qarbd755472aa6fc5bf0eb322d6d34d44e1a2b7fa10.qar";

using testing::Outcome;
using testing::Publish;

// Every regular file below `root`, by generic relative path.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  // Folders are left out, so comparing two trees compares file names and contents but does not
  // notice an empty folder.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      tree[entry.path().lexically_relative(root).generic_string()] =
          ReadFileOrDie(entry.path().string());
    }
  }
  return tree;
}

// Each line carries the length of the text so far modulo 89: "record 0", then "record 9", "record
// 18", "record 28". The last line is cut so that the result has exactly `size` bytes.
std::string Compressible(size_t size) {
  std::string text;
  while (text.size() < size)
    text += "record " + std::to_string(text.size() % 89) + "\n";
  text.resize(size);
  return text;
}

// The fixed seed gives the same bytes on every run, and a shorter result is the beginning of a
// longer one. Compressors gain nothing on it, which the tests of raw storage depend on.
std::string Noise(size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// GoogleTest constructs the fixture anew for each test, so a test starts with a dir_ of its own.
// The tests name their files by relative paths, which makes the current folder part of their
// state: a test that changes it has to change it back.
class PublishTest : public ::testing::Test {
 protected:
  // Five files of 6 + 300000 + 0 + 5000 + 18 = 305024 bytes, the total that the pack test expects.
  // Between them they cover text that compresses, noise that does not, and an entry without any
  // data; changing a size here means changing the expected listings as well.
  void MakeGame() {
    fs::create_directories("game/data");
    fs::create_directories("game/bin");
    WriteFileOrDie("game/readme.txt", "hello\n");
    WriteFileOrDie("game/data/core.bin", Compressible(300000));
    WriteFileOrDie("game/data/empty.dat", "");
    WriteFileOrDie("game/data/noise.bin", Noise(5000));
    WriteFileOrDie("game/bin/run.sh", "#!/bin/sh\necho hi\n");
  }

  ScopedTempDir dir_;
};

TEST_F(PublishTest, NamePrintsTheArchiveFileName) {
  Outcome run = Publish({"name", kUpdate});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kArchive + "\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(PublishTest, PackedArchivesAreReadExactlyByTheLauncher) {
  MakeGame();
  // Taken before the first pack; both extractions below are compared with it.
  const std::map<std::string, std::string> game = Tree("game");
  for (const char* method : {"raw", "zlib", "bzip", "auto"}) {
    SCOPED_TRACE(method);
    // A clean folder for each method, so that the listing below shows only what this pack wrote.
    fs::remove_all("site");
    Outcome pack = Publish({"pack", "--name", kUpdate, "--out", "site",
                            "--method", method, "--base", "game", "game"});
    ASSERT_EQ(pack.exit_code, 0) << pack.err;
    // Compared only up to " packed", since the text after it depends on the method and on how well
    // the compressors do.
    EXPECT_EQ(pack.out.substr(0, pack.out.find(" packed")),
              "site/" + kArchive + ": 5 entries, 305024 bytes");
    EXPECT_EQ(pack.err, "");
    std::vector<std::string> site;
    for (const auto& entry : fs::directory_iterator("site")) {
      site.push_back(entry.path().filename().string());
    }
    // directory_iterator gives entries in no specified order.
    std::sort(site.begin(), site.end());
    // The archive and its block index; no temporary left.
    EXPECT_EQ(site, (std::vector<std::string>{kArchive, kArchive + ".blocks"}));

    // The launcher's extractor, in a game folder whose folders exist.
    fs::remove_all("player");
    fs::create_directories("player/data");
    fs::create_directories("player/bin");
    // The extractor gets no target folder and writes below the current one, so the test steps into
    // player and reaches the archive through "..".
    fs::current_path("player");
    {
      // The inner scope ends the extractor and its world while player is still the current folder.
      FakeWorld world;
      ArchiveExtractor extractor(*world.files, world.reporter,
                                 ("../site/" + kArchive).c_str(), kUpdate,
                                 OwnFiles());
      // A null result means success; otherwise it is the text of the error.
      EXPECT_STREQ(extractor.ExtractArchive(), nullptr);
      // This file is the launcher's own and not an entry, so leaving it would make the comparison
      // with the game fail. Removing it when it is absent is no error.
      fs::remove("tessary.bug");
    }
    fs::current_path("..");
    EXPECT_EQ(Tree("player"), game);
    // Tree looks at names and contents only, so the execute permission of the extracted script
    // needs a check of its own.
    EXPECT_NE(
        fs::status("player/bin/run.sh").permissions() & fs::perms::owner_exec,
        fs::perms::none);

    // The publisher's own extraction makes the folders.
    fs::remove_all("unpacked");
    Outcome extract = Publish(
        {"extract", "--name", kUpdate, "-C", "unpacked", "site/" + kArchive});
    EXPECT_EQ(extract.exit_code, 0) << extract.err;
    EXPECT_EQ(extract.out, "5 entries extracted into unpacked\n");
    EXPECT_EQ(Tree("unpacked"), game);

    Outcome verify = Publish({"verify", "site/" + kArchive});
    EXPECT_EQ(verify.exit_code, 0);
    EXPECT_EQ(verify.out, "site/" + kArchive + ": OK\n");
  }
}

// Entries keep the order in which the paths were given, so readme.txt comes before data/, while
// the files inside a folder come sorted by name. Under raw the stored size equals the unpacked
// one.
TEST_F(PublishTest, ListShowsMethodsSizesAndNames) {
  MakeGame();
  ASSERT_EQ(
      Publish({"pack", "--name", kUpdate, "--out", "site", "--method", "raw",
               "--base", "game", "game/bin", "game/readme.txt", "game/data"})
          .exit_code,
      0);
  Outcome list = Publish({"list", "--name", kUpdate, "site/" + kArchive});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(list.out,
            "method     stored   unpacked  name\n"
            "raw            18         18  bin/run.sh\n"
            "raw             6          6  readme.txt\n"
            "raw        300000     300000  data/core.bin\n"
            "raw             0          0  data/empty.dat\n"
            "raw          5000       5000  data/noise.bin\n"
            "5 entries\n");

  // Packs into the same site again: an archive of the same update is replaced without --replace.
  // Naming no method here selects auto.
  ASSERT_EQ(Publish({"pack", "--name", kUpdate, "--out", "site", "--base",
                     "game", "game/data/noise.bin", "game/data/core.bin"})
                .exit_code,
            0);
  list = Publish({"list", "--name", kUpdate, "site/" + kArchive});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  // auto keeps noise raw and compresses the text.
  EXPECT_NE(list.out.find("\nraw          5000       5000  data/noise.bin\n"),
            std::string::npos)
      << list.out;
  // A raw core.bin would show its full 300000 bytes as stored, so the absence of that text shows
  // it was compressed, without saying by which method.
  EXPECT_EQ(list.out.find("raw        300000"), std::string::npos) << list.out;

  // The key comes from the update name, so a wrong name cannot read the archive although the file
  // is intact. The error therefore points at the name and not at damage.
  Outcome wrong = Publish({"list", "--name", "other", "site/" + kArchive});
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_EQ(wrong.err, "tarvolen-publish list: site/" + kArchive +
                           ": Bad File ID (is the update name right?)\n");
}

// The method and stored size that `list` shows for `name`, as "raw 5000".
std::string ListedStorage(const std::string& listing, const std::string& name) {
  std::istringstream lines(listing);
  std::string method, stored, unpacked, entry;
  // Reads four words at a time. The heading also has four ("method stored unpacked name"), so the
  // rows after it stay aligned, and the closing "5 entries" has only two, which ends the loop.
  // Names with blanks would shift the columns; the tests that call this use none.
  while (lines >> method >> stored >> unpacked >> entry) {
    if (entry == name) return method + " " + stored;
  }
  return "not listed";
}

// --method auto stores raw, without trying the compressors on the whole
// file, what zlib cannot shrink in its first 64 KiB; the rest gets the
// smaller of zlib and bzip as a pack with each of them alone shows.
TEST_F(PublishTest, PackAutoStoresRawWhatItsFirstSampleDoesNotShrink) {
  // The two mixed files show that the sample alone decides. noise-then-text.bin has 65536 bytes of
  // noise and then 200000 bytes of text that would compress, yet it is stored raw;
  // text-then-noise.bin starts with text and is compressed in spite of its tail.
  struct Case {
    const char* name;
    std::string contents;
    bool raw;
  } cases[] = {
      {"empty.dat", "", true},
      {"hello.txt", "hello\n", true},
      {"noise-small.bin", Noise(5000), true},
      {"noise-large.bin", Noise(200000), true},
      {"noise-then-text.bin", Noise(64 << 10) + Compressible(200000), true},
      {"text.txt", Compressible(300000), false},
      {"text-then-noise.bin", Compressible(64 << 10) + Noise(100000), false},
  };
  fs::create_directories("game");
  for (const Case& c : cases)
    WriteFileOrDie(fs::path("game") / c.name, c.contents);
  Outcome pack = Publish(
      {"pack", "--name", kUpdate, "--out", "site", "--base", "game", "game"});
  ASSERT_EQ(pack.exit_code, 0) << pack.err;
  Outcome list = Publish({"list", "--name", kUpdate, "site/" + kArchive});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  int zlib = 0;
  int bzip = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected = "raw " + std::to_string(c.contents.size());
    if (!c.raw) {
      std::string smallest;
      // The largest value, so that the first method tried is taken in any case. The strict
      // comparison below keeps zlib when both come out equal.
      size_t smallest_size = SIZE_MAX;
      for (const char* method : {"zlib", "bzip"}) {
        fs::remove_all("alone");
        // Packs this one file with one named method, so its listing shows what that compressor
        // alone achieves.
        ASSERT_EQ(
            Publish({"pack", "--name", kUpdate, "--out", "alone", "--method",
                     method, "--base", "game", std::string("game/") + c.name})
                .exit_code,
            0);
        const std::string alone = ListedStorage(
            Publish({"list", "--name", kUpdate, "alone/" + kArchive}).out,
            c.name);
        // From "zlib 1234" this takes 1234. A file missing from the listing gives "not listed", on
        // which stoul throws, and that fails the test.
        const size_t size = std::stoul(alone.substr(alone.find(' ') + 1));
        if (size < smallest_size) {
          smallest_size = size;
          smallest = alone;
        }
      }
      expected = smallest;
      // The conditional selects the counter to raise. Which compressor wins is counted and not
      // fixed in the test, because it can differ between versions of the libraries.
      ++(expected.rfind("zlib", 0) == 0 ? zlib : bzip);
    }
    EXPECT_EQ(ListedStorage(list.out, c.name), expected);
  }
  // The last ": " in the output starts the summary; an earlier one follows the archive's name.
  const std::string summary = pack.out.substr(pack.out.rfind(": ") + 2);
  // Five files are raw but only four count as found incompressible: the empty one has no sample to
  // judge.
  EXPECT_EQ(summary, "5 raw (4 found incompressible in their first 64 KiB), " +
                         std::to_string(zlib) + " zlib, " +
                         std::to_string(bzip) + " bzip\n");

  // Each method named says so in the same line.
  struct Named {
    const char* method;
    const char* summary;
  } named[] = {
      {"raw", "7 raw, 0 zlib, 0 bzip\n"},
      {"zlib", "0 raw, 7 zlib, 0 bzip\n"},
      {"bzip", "0 raw, 0 zlib, 7 bzip\n"},
  };
  // A named method applies to all seven files, the empty and the noisy ones included, and the
  // summary then mentions no sample. Every run replaces the archive of the run before.
  for (const Named& n : named) {
    Outcome run = Publish({"pack", "--name", kUpdate, "--out", "site",
                           "--method", n.method, "--base", "game", "game"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out.substr(run.out.rfind(": ") + 2), n.summary);
  }
}

TEST_F(PublishTest, RefusalsLeaveNoArchive) {
  MakeGame();
  fs::create_directories("other");
  WriteFileOrDie("other/x", "x");
  // Without --base the entry name is "deep/", 100 letters, a slash and 28 letters: 5 + 100 + 1 +
  // 28 = 134 bytes, over the limit of 128.
  const std::string long_dir(100, 'd');
  fs::create_directories("deep/" + long_dir);
  WriteFileOrDie("deep/" + long_dir + "/" + std::string(28, 'f'), "x");
  fs::create_directories("big");
  WriteFileOrDie("big/huge.bin", "");
  // One byte more than the largest file that pack takes.
  fs::resize_file("big/huge.bin", 100000001);  // sparse
  fs::create_directories("drive");
  WriteFileOrDie("drive/a.txt", "a");
  // An ordinary file name on Linux, but on Windows "c:" names a drive, so the entry counts as
  // absolute.
  WriteFileOrDie("drive/c:x", "c");

  // Mistakes in the arguments exit with 2 and end with this hint. Trouble with the files
  // themselves exits with 1 and goes without it.
  const std::string usage_hint = "Try 'tarvolen-publish pack --help'.\n";
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string err;
  } cases[] = {
      {{"--name", "", "--out", "site", "game"},
       2,
       "tarvolen-publish pack: the update name is empty\n" + usage_hint},
      {{"--out", "site", "game"},
       2,
       "tarvolen-publish pack: --name is missing\n" + usage_hint},
      {{"--name", kUpdate, "game"},
       2,
       "tarvolen-publish pack: --out is missing\n" + usage_hint},
      {{"--name", kUpdate, "--out", "site"},
       2,
       "tarvolen-publish pack: no PATH to pack\n" + usage_hint},
      {{"--name", kUpdate, "--out", "site", "--method", "lzma", "game"},
       2,
       "tarvolen-publish pack: --method is raw, zlib, bzip or auto, not "
       "lzma\n" +
           usage_hint},
      {{"--name", kUpdate, "--out", "site", "--level", "9", "game"},
       2,
       "tarvolen-publish pack: unknown option --level\n" + usage_hint},
      {{"--name", kUpdate, "--name", "x", "--out", "site", "game"},
       2,
       "tarvolen-publish pack: option --name is given twice\n" + usage_hint},
      {{"--name", kUpdate, "--out", "site", "deep"},
       1,
       "tarvolen-publish pack: entry name longer than 128 bytes: deep/" +
           long_dir + "/" + std::string(28, 'f') + "\n"},
      {{"--name", kUpdate, "--out", "site", "big"},
       1,
       "tarvolen-publish pack: big/huge.bin is larger than 100000000 "
       "bytes\n"},
      {{"--name", kUpdate, "--out", "site", "--base", "game", "other/x"},
       1,
       "tarvolen-publish pack: other/x is not inside the base folder game\n"},
      {{"--name", kUpdate, "--out", "site", "nope"},
       1,
       "tarvolen-publish pack: cannot read nope: no such file or folder\n"},
      {{"--name", kUpdate, "--out", "site", "--base", "nope", "game"},
       1,
       "tarvolen-publish pack: the base folder nope does not exist\n"},
      {{"--name", kUpdate, "--out", "site", "--base", "drive", "drive"},
       1,
       "tarvolen-publish pack: entry name is absolute or has a \"..\" "
       "component: c:x\n"},
  };
  // An archive from an earlier pack stays as it was.
  fs::create_directories("site");
  WriteFileOrDie("site/" + kArchive, "earlier archive");
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"pack"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    Outcome run = Publish(arguments);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    // Compares the whole folder, so a temporary or a block index left behind by a refused pack
    // fails the test as well as a changed archive.
    EXPECT_EQ(
        Tree("site"),
        (std::map<std::string, std::string>{{kArchive, "earlier archive"}}))
        << c.err;
  }
}

TEST_F(PublishTest, PackRefusesWhatTheLauncherRefusesBeforeWritingAnything) {
  std::vector<std::string> refused = testing::UnportableNames();
  for (const std::string& name :
       testing::OwnFileNames("tarvolen-launcher.exe")) {
    refused.push_back(name);
  }
  // Also refused are the launcher's name without ".exe" and, below, the names of this update's own
  // archive and block index.
  refused.push_back("tarvolen-launcher");
  refused.push_back(kArchive);
  refused.push_back(kArchive + ".blocks");
  for (const std::string& name : refused) {
    SCOPED_TRACE(PrintablePath(name));
    // Emptied in every round, so that one refused name is tested at a time.
    fs::remove_all("game");
    fs::create_directories("game");
    // A good entry beside the bad one: a single refused name has to stop the whole pack, not just
    // drop that entry.
    WriteFileOrDie("game/fine.txt", "x");
    // Some of the names may contain folders, which must exist before the file can be written.
    fs::create_directories((fs::path("game") / name).parent_path());
    WriteFileOrDie("game/" + name, "refused");
    Outcome run = Publish(
        {"pack", "--name", kUpdate, "--out", "site", "--base", "game", "game"});
    EXPECT_EQ(run.exit_code, 1);
    // rfind with position 0 matches only at the start of the text, so this tests for a prefix.
    EXPECT_EQ(run.err.rfind("tarvolen-publish pack: entry name ", 0), 0u)
        << run.err;
    // One refused entry gives exactly one line, even when its name holds characters that could
    // break a line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
    EXPECT_EQ(run.out, "");
    // The names are checked before the output folder is made, so not even an empty site appears.
    EXPECT_FALSE(fs::exists("site"));
  }
}

// For launchers of the incremental install mode a new launcher is an
// entry like any other; the names it sets programs aside under are not.
TEST_F(PublishTest, PackIncrementalTakesTheLauncherButNotTheSetAsideNames) {
  fs::create_directories("game");
  // Without --incremental either of these two names is refused, as the test before this one shows.
  WriteFileOrDie("game/tarvolen-launcher.exe", "new launcher");
  WriteFileOrDie("game/tarvolen-launcher", "new launcher");
  Outcome run = Publish({"pack", "--name", kUpdate, "--out", "site", "--base",
                         "game", "--incremental", "game"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  Outcome list = Publish({"list", "--name", kUpdate, "site/" + kArchive});
  EXPECT_NE(list.out.find("tarvolen-launcher.exe"), std::string::npos)
      << list.out;

  // Cleared so that the last check can tell that the refused pack made no folder.
  fs::remove_all("site");
  WriteFileOrDie("game/tarvolen.old.3", "set aside");
  run = Publish({"pack", "--name", kUpdate, "--out", "site", "--base", "game",
                 "--incremental", "game"});
  EXPECT_EQ(run.exit_code, 1);
  // The launcher's files are still in game, yet the error is about the set-aside name alone.
  EXPECT_EQ(run.err,
            "tarvolen-publish pack: entry name is one of the launcher's own "
            "files: tarvolen.old.3\n");
  EXPECT_FALSE(fs::exists("site"));
}

// Needs a file system that tells Data from data, otherwise the two folders would be one.
// Tessary.bug is refused in spite of its capital letter, nul.txt in spite of its extension, while
// console.txt only begins like a device name. All three errors come from a single run, so the
// first does not hide the others.
TEST_F(PublishTest, PackNamesEveryRefusedEntryAndBothNamesOfACaseClash) {
  fs::create_directories("game/Data");
  fs::create_directories("game/data");
  WriteFileOrDie("game/Data/Read.me", "1");
  WriteFileOrDie("game/data/read.me", "2");
  WriteFileOrDie("game/data/other", "3");
  WriteFileOrDie("game/Tessary.bug", "4");
  WriteFileOrDie("game/nul.txt", "5");
  WriteFileOrDie("game/console.txt", "fine");
  Outcome run = Publish(
      {"pack", "--name", kUpdate, "--out", "site", "--base", "game", "game"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "tarvolen-publish pack: entry name is one of the launcher's own "
            "files: Tessary.bug\n"
            "tarvolen-publish pack: entry names differ only in letter case "
            "(one file on Windows): Data/Read.me and data/read.me\n"
            "tarvolen-publish pack: entry name names a Windows device (CON, "
            "PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$): nul.txt\n");
  EXPECT_FALSE(fs::exists("site"));
}

TEST_F(PublishTest, PackTakesNamesThatOnlyLookHostile) {
  // The counterpart to the refusals: a name check made too broad fails here. All the names go into
  // one pack, so none of them may clash with another either.
  for (const std::string& name : testing::LookalikeNames()) {
    fs::create_directories((fs::path("game") / name).parent_path());
    WriteFileOrDie("game/" + name, name);
  }
  Outcome run = Publish(
      {"pack", "--name", kUpdate, "--out", "site", "--base", "game", "game"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

// Names whose file-name part is that of kUpdate share its archive file but
// key it otherwise.
TEST_F(PublishTest, PackReplacesOnlyAnArchiveOfTheSameUpdate) {
  MakeGame();
  const std::string archive = "site/" + kArchive;
  const std::string refusal =
      " exists and is not an archive of this update "
      "(another update whose name has the same "
      "file-name part packed it, or it is no "
      "archive); give --replace to overwrite it\n";
  // The second case shows that letter case does not make another update. In the fifth, maps\core
  // lands in the same archive file but has another key, so pack cannot read what is there as its
  // own and needs --replace.
  struct Case {
    const char* earlier;  // the update packed before; null: a file of junk
    bool damaged;         // one byte of the earlier archive flipped
    const char* update;
    bool replace;
    std::string err;  // empty: packed
  } cases[] = {
      {kUpdate, false, kUpdate, false, ""},
      {kUpdate, false, "DATA\\CORE.BIN", false, ""},
      {kUpdate, true, kUpdate, false, ""},
      {"Core.bin", false, kUpdate, false,
       "tarvolen-publish pack: update " + std::string(kUpdate) + ": " +
           archive + refusal},
      {kUpdate, false, "maps\\core", false,
       "tarvolen-publish pack: update maps\\core: " + archive + refusal},
      {nullptr, false, kUpdate, false,
       "tarvolen-publish pack: update " + std::string(kUpdate) + ": " +
           archive + refusal},
      {"Core.bin", false, kUpdate, true, ""},
      {nullptr, false, kUpdate, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.earlier ? c.earlier : "junk") + " then " +
                 c.update + (c.replace ? " --replace" : ""));
    fs::remove_all("site");
    if (c.earlier == nullptr) {
      fs::create_directories("site");
      WriteFileOrDie(archive, "a file of junk that is no archive at all");
    } else {
      // The earlier archive holds only readme.txt and the later one only game/data, so finding
      // data/core.bin afterwards shows that the file was really replaced.
      ASSERT_EQ(Publish({"pack", "--name", c.earlier, "--out", "site", "--base",
                         "game", "game/readme.txt"})
                    .exit_code,
                0);
    }
    if (c.damaged) {
      std::string bytes = ReadFileOrDie(archive);
      // The last byte lies behind the entries. The beginning of the archive can still be read with
      // the update's key, so a damaged archive counts as one of this update and is replaced
      // without --replace.
      bytes[bytes.size() - 1] ^= 1;
      WriteFileOrDie(archive, bytes);
    }
    const std::string before = ReadFileOrDie(archive);
    // Counts the files in site, so that a temporary or an extra block index left by a refusal is
    // noticed.
    const auto files_before =
        std::distance(fs::directory_iterator("site"), fs::directory_iterator());
    std::vector<std::string> arguments = {"pack", "--name", c.update, "--out",
                                          "site", "--base", "game"};
    if (c.replace) arguments.push_back("--replace");
    arguments.push_back("game/data");
    Outcome run = Publish(arguments);
    EXPECT_EQ(run.err, c.err);
    if (c.err.empty()) {
      EXPECT_EQ(run.exit_code, 0);
      // Listing under the new name also shows that the archive now has the new update's key.
      Outcome list = Publish({"list", "--name", c.update, archive});
      EXPECT_EQ(list.exit_code, 0) << list.err;
      EXPECT_NE(list.out.find("data/core.bin\n"), std::string::npos);
    } else {
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.out, "");
      // Compared as a plain condition, so that a mismatch does not print two binary archives.
      EXPECT_TRUE(ReadFileOrDie(archive) == before);  // left as it was
      EXPECT_EQ(std::distance(fs::directory_iterator("site"),
                              fs::directory_iterator()),
                files_before);
    }
  }
}

// Without --base, entry names are relative to the current folder.
TEST_F(PublishTest, PackWarnsWhenEntryNamesKeepTheFolderOfAPath) {
  MakeGame();
  WriteFileOrDie("top.txt", "top");
  const std::string warning =
      " is written so below the game folder; give --base with the folder "
      "that stands for the game folder (--base . keeps these names)\n";
  // `paths` may hold options too. The warning shows the first entry that has a folder in its name:
  // with top.txt and game/data that is game/data/core.bin. "./game/" gives the same names as
  // "game", and an explicit --base . keeps the folders without a warning.
  struct Case {
    std::vector<std::string> paths;
    std::string shown;  // the name the warning shows; empty: no warning
  } cases[] = {
      {{"game"}, "game/bin/run.sh"},
      {{"./game/"}, "game/bin/run.sh"},
      {{"top.txt", "game/data"}, "game/data/core.bin"},
      {{"game/readme.txt"}, "game/readme.txt"},
      {{"--base", "game", "game"}, ""},
      {{"--base", ".", "game"}, ""},
      {{"top.txt"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths[0]);
    std::vector<std::string> arguments = {"pack", "--name", kUpdate, "--out",
                                          "site"};
    arguments.insert(arguments.end(), c.paths.begin(), c.paths.end());
    Outcome run = Publish(arguments);
    // A warning does not change the exit code: the archive is still written.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, c.shown.empty()
                           ? ""
                           : "warning: without --base, entry names keep "
                             "the folders of PATH: " +
                                 c.shown + warning);
  }
}

// Sparse input files: the sizes alone refuse a raw archive of 2 GiB, so
// nothing is read or written. A raw archive of n files of s bytes takes
// 24 + 8 + n * (140 + s) + 128 bytes.
TEST_F(PublishTest, RawArchivesOf2GiBAreRefusedBeforeWriting) {
  fs::create_directories("large");
  // Each part has exactly the largest size allowed for one file, so only the limit on the whole
  // archive can refuse them. 22 parts take 32 + 22 * 100000140 + 128 = 2200003240 bytes.
  for (int i = 0; i < 22; ++i) {
    WriteFileOrDie("large/part" + std::to_string(100 + i), "");
    fs::resize_file("large/part" + std::to_string(100 + i), 100000000);
  }
  fs::create_directories("edge");
  for (int i = 0; i < 21; ++i) {
    // Hard links give the second folder its 21 parts without creating the files again.
    fs::create_hard_link("large/part" + std::to_string(100 + i),
                         "edge/part" + std::to_string(100 + i));
  }
  WriteFileOrDie("edge/rest", "");
  // With the 21 parts this makes 22 files: 32 + 22 * 140 + 2100000000 + 47480408 + 128 =
  // 2147483648. That is the limit itself, which is already too large because an archive has to
  // stay under it.
  fs::resize_file("edge/rest", 47480408);  // the archive: exactly 2^31 bytes
  struct Case {
    const char* folder;
    const char* size;
  } cases[] = {
      {"large", "2200003240"},
      {"edge", "2147483648"},
  };
  fs::create_directories("site");
  WriteFileOrDie("site/" + kArchive, "earlier archive");
  for (const Case& c : cases) {
    Outcome run = Publish({"pack", "--name", kUpdate, "--out", "site",
                           "--method", "raw", c.folder});
    EXPECT_EQ(run.exit_code, 1) << c.folder;
    EXPECT_EQ(run.err,
              std::string("tarvolen-publish pack: the archive of update ") +
                  kUpdate + " would take " + c.size +
                  " bytes; the launcher reads only archives under 2147483648 "
                  "bytes (2 GiB): split the update into smaller updates\n");
    EXPECT_EQ(run.out, "");
    // Listed, not read: a pack that went ahead would leave 2 GiB.
    std::vector<std::string> site;
    for (const auto& entry : fs::directory_iterator("site")) {
      site.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(site, std::vector<std::string>{kArchive});
    // The length of "earlier archive", so the old file was not overwritten.
    EXPECT_EQ(fs::file_size("site/" + kArchive), 15u);
  }
}

// Writes kArchive as pack never would: the raw entries "fine" and `name`,
// each holding "x", with no check of the names. False when it could not.
bool WriteArchiveOfFineAnd(const std::string& name) {
  // The payload starts with these 8 bytes, the "+ 8" in the size formula above.
  std::string payload = "Tarvole2";
  for (std::string field : {std::string("fine"), name}) {
    // A name field is always 128 bytes, filled up with zero bytes; a longer name would be cut.
    // With the 8-digit size and the 4-character method it makes the 140 bytes that an entry takes
    // besides its data.
    field.resize(128, '\0');
    payload += field + "00000001raw x";
  }
  FakeWorld world;
  // Written with the key of kUpdate, so that extract --name kUpdate can read it and gets as far as
  // the entry names.
  SecureFileWriter writer(*world.files, ArchiveKey(kUpdate).c_str());
  // Each step runs only if the one before it succeeded.
  return writer.Open(kArchive.c_str()) &&
         writer.Write(payload.data(), payload.size()) && writer.Finish();
}

TEST_F(PublishTest, ExtractRefusesNamesTheLauncherRefuses) {
  // Seen from out, "../escape" would be a file beside that folder, where the last check looks for
  // it.
  ASSERT_TRUE(WriteArchiveOfFineAnd("../escape"));
  Outcome run = Publish({"extract", "--name", kUpdate, "-C", "out", kArchive});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "tarvolen-publish extract: Fatal: Unable to extract file: "
            "../escape\n");
  // Entries are written in archive order, so the one before the refused name is already there and
  // stays.
  EXPECT_EQ(ReadFileOrDie("out/fine"), "x");
  EXPECT_FALSE(fs::exists("escape"));
}

TEST_F(PublishTest, ExtractMakesNoFolderForARefusedName) {
  // Only the last part of the name is refused, as a Windows device. The folder sub would be
  // acceptable by itself, so its absence shows that the whole name is checked before any folder is
  // made.
  ASSERT_TRUE(WriteArchiveOfFineAnd("sub/aux.dat"));
  Outcome run = Publish({"extract", "--name", kUpdate, "-C", "out", kArchive});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "tarvolen-publish extract: Fatal: Unable to extract file: "
            "sub/aux.dat\n");
  EXPECT_EQ(ReadFileOrDie("out/fine"), "x");
  EXPECT_FALSE(fs::exists("out/sub"));
}

// A folder link below -C leads elsewhere: no folder is made and no entry
// written through it; a file link at an entry's name is replaced.
TEST_F(PublishTest, ExtractNeverFollowsLinksBelowItsFolder) {
  fs::create_directories("out");
  fs::create_directories("elsewhere");
  WriteFileOrDie("elsewhere.txt", "keep");
  // The target of a link is resolved from the folder that holds it, so "../elsewhere" seen from
  // out is the folder beside out.
  fs::create_directory_symlink("../elsewhere", "out/data");
  fs::create_symlink("../elsewhere.txt", "out/notes.txt");
  // notes.txt meets the file link, data/new/y would need a new folder behind the folder link, and
  // data/y would put a file straight behind it. The folder out is kept between the rounds.
  struct Case {
    const char* name;
    int exit_code;
  } cases[] = {{"notes.txt", 0}, {"data/new/y", 1}, {"data/y", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteArchiveOfFineAnd(c.name));
    Outcome run =
        Publish({"extract", "--name", kUpdate, "-C", "out", kArchive});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    if (c.exit_code != 0) {
      EXPECT_EQ(run.err,
                std::string("tarvolen-publish extract: Fatal: Unable to "
                            "extract file: ") +
                    c.name + "\n");
    }
    EXPECT_EQ(ReadFileOrDie("out/fine"), "x");
    // Catches a folder made through the link as well as a file written through it.
    EXPECT_TRUE(fs::is_empty("elsewhere"));
    EXPECT_EQ(ReadFileOrDie("elsewhere.txt"), "keep");
  }
  // The link itself gave way to a regular file. Had it been followed, elsewhere.txt would hold "x"
  // now instead of "keep".
  EXPECT_FALSE(fs::is_symlink("out/notes.txt"));
  EXPECT_EQ(ReadFileOrDie("out/notes.txt"), "x");
}

TEST_F(PublishTest, DamagedArchivesFailTheirChecks) {
  MakeGame();
  ASSERT_EQ(
      Publish({"pack", "--name", kUpdate, "--out", "site", "game"}).exit_code,
      0);
  const std::string path = "site/" + kArchive;
  std::string contents = ReadFileOrDie(path);
  // One flipped bit in the middle is enough to break the checksum.
  contents[contents.size() / 2] ^= 1;
  WriteFileOrDie(path, contents);
  // verify reports only the mismatch; list and extract add that the file may be no archive at all.
  // The last case tells a file that cannot be opened from a damaged one.
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"verify", path},
       "tarvolen-publish verify: " + path + ": the checksum does not match\n"},
      {{"list", "--name", kUpdate, path},
       "tarvolen-publish list: " + path +
           ": the checksum does not match; the file is damaged or not an "
           "archive\n"},
      {{"extract", "--name", kUpdate, "-C", "out", path},
       "tarvolen-publish extract: " + path +
           ": the checksum does not match; the file is damaged or not an "
           "archive\n"},
      {{"verify", "missing.qar"},
       "tarvolen-publish verify: cannot open missing.qar\n"},
  };
  for (const Case& c : cases) {
    Outcome run = Publish(c.arguments);
    EXPECT_EQ(run.exit_code, 1) << c.err;
    EXPECT_EQ(run.err, c.err);
  }
  // The checksum is tested before extraction begins, so a damaged archive does not even create the
  // target folder.
  EXPECT_FALSE(fs::exists("out"));
}

TEST_F(PublishTest, EveryCommandHasHelp) {
  for (const char* command : {"name", "pack", "list", "verify", "extract", "check", "diff"}) {
    Outcome run = Publish({command, "--help"});
    // Help that was asked for goes to standard output and counts as success, unlike the hint after
    // a usage error.
    EXPECT_EQ(run.exit_code, 0) << command;
    EXPECT_EQ(
        run.out.rfind(std::string("usage: tarvolen-publish ") + command, 0), 0u)
        << run.out;
  }
  Outcome top = Publish({"--help"});
  EXPECT_EQ(top.exit_code, 0);
  EXPECT_EQ(top.out.rfind("usage: tarvolen-publish COMMAND", 0), 0u);
  Outcome version = Publish({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("tarvolen-publish ", 0), 0u) << version.out;
  // Only the launcher's version is compared, at the end of the line; what stands between it and
  // the program's name is left open.
  EXPECT_NE(version.out.find(std::string(" (launcher version ") +
                             kLauncherVersion + ")\n"),
            std::string::npos)
      << version.out;
  Outcome unknown = Publish({"publish"});
  // An unknown command is a usage error like a bad option, but its hint names the general help, as
  // there is no command whose help could be shown.
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_EQ(unknown.err,
            "tarvolen-publish: unknown command publish\n"
            "Try 'tarvolen-publish --help'.\n");
}

}  // namespace
}  // namespace tarvolen
