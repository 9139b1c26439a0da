// Runs the built tarvolen-publish diff on small sites packed by pack, with
// and without the block indexes pack writes beside the archives.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_name.h"
#include "delta/block_index.h"
#include "delta/segmented_index.h"
#include "tests/support/fakes.h"
#include "tests/support/publisher_run.h"

namespace tarvolen {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::Publish;
using testing::ReadFileOrDie;
using testing::ScopedTempDir;
using testing::WriteFileOrDie;

// Gives the file name pack chooses for the archive of `update`, so the tests can open the archives
// and spell the names diff prints without fixing them here.
std::string A(const char* update) { return ArchiveLocalName(update); }

// Makes `size` bytes that depend only on `seed`: std::mt19937 yields the same numbers on every
// platform, and the cast keeps the low 8 bits of each. A failure can thus be repeated, and
// different seeds give data that has no blocks in common.
std::string Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

class SiteDiffTest : public ::testing::Test {
 protected:
  // Packs the files `tree` (name, contents) as `update` into `site`, raw.
  void Pack(const std::string& site, const std::string& update,
            const std::vector<std::pair<std::string, std::string>>& tree) {
    // The folder is shared by all calls in a test. Without this, files of the update packed before
    // would slip into the next archive.
    fs::remove_all("tree");
    for (const auto& [name, contents] : tree) {
      // For a plain name such as "a.txt" the parent is "tree" itself, so this also makes the
      // folder again after it was removed above.
      fs::create_directories(fs::path("tree/" + name).parent_path());
      WriteFileOrDie("tree/" + name, contents);
    }
    fs::create_directories(site);
    // With --base the entry names are relative to "tree", which is why diff prints "a.txt" and not
    // "tree/a.txt".
    Outcome pack = Publish({"pack", "--name", update, "--out", site, "--base",
                            "tree", "--method", "raw", "tree"});
    // ASSERT_EQ can stand only in a function that returns void, and on failure it leaves Pack, not
    // the test that called it.
    ASSERT_EQ(pack.exit_code, 0) << pack.err;
  }

  // Removes the block indexes pack wrote into `site`.
  static void DropIndexes(const std::string& site) {
    for (const auto& entry : fs::directory_iterator(site)) {
      // extension() keeps its dot, so it compares equal to a suffix like ".blocks". The archives
      // and the command file stay.
      if (entry.path().extension() == kBlockIndexSuffix) fs::remove(entry);
    }
  }

  // Gives the size as the decimal text diff prints. A missing file makes file_size throw, which
  // gtest reports as a failure of the test.
  static std::string Size(const std::string& path) {
    return std::to_string(fs::file_size(path));
  }

  ScopedTempDir dir_;
};

// Follows four updates, one in each state: base is changed, music unchanged, maps new and gone
// dropped. The command files name different updates for different platforms, so the bytes of a
// platform can be more or less than the total.
TEST_F(SiteDiffTest, EntriesPerUpdateAndWholeArchivesWithoutIndexes) {
  Pack("old", "base", {{"a.txt", "1"}, {"b.txt", "b"}, {"same.txt", "s"}});
  Pack("old", "music", {{"theme.ogg", "la"}});
  Pack("old", "gone", {{"g.txt", "g"}});
  // Only Linux/x86_64 had the music; "gone" no launcher took.
  WriteFileOrDie("old/tarvolen.lc",
                 "win32-x86-update base\nlinux-x86_64-update base\n"
                 "linux-arm64-update base\nlinux-x86_64-update music\n"
                 "update gone\nrun game\n");
  Pack("new", "base", {{"a.txt", "2"}, {"c.txt", "c"}, {"same.txt", "s"}});
  // A copy has the same bytes as the old archive, which is what makes music "unchanged". Only the
  // archive is copied, not its index.
  fs::copy_file("old/" + A("music"), "new/" + A("music"));
  Pack("new", "maps", {{"harbor.map", "h"}});
  // Only "new" loses its indexes. Those in "old" remain and do not change the count: every archive
  // to fetch is counted whole.
  DropIndexes("new");
  // Windows alone gets the maps; every platform the music, unchanged.
  WriteFileOrDie("new/tarvolen.lc",
                 "update base\nupdate music\nwin32-x86-update base\n"
                 "win32-x86-update music\nwin32-x86-update maps\nrun game\n");

  Outcome diff = Publish({"diff", "old", "new"});
  EXPECT_EQ(diff.err, "");
  EXPECT_EQ(diff.exit_code, 0);
  const std::string base = Size("new/" + A("base"));
  const std::string maps = Size("new/" + A("maps"));
  // Gives a number where Size gives text, because the expected values below are sums.
  const auto size = [](const char* update) {
    return fs::file_size("new/" + A(update));
  };
  // The total counts each changed or new archive once, whichever platforms take it. Music is
  // unchanged between the sites and adds nothing, although two platforms have to fetch it.
  const std::string both = std::to_string(size("base") + size("maps"));
  // A player who never had the music downloads it whole.
  const std::string windows =
      std::to_string(size("base") + size("music") + size("maps"));
  // Linux/arm64 has no lines of its own in the new command file and takes the plain ones, base and
  // music. It had only base before, so music counts whole here too.
  const std::string arm = std::to_string(size("base") + size("music"));
  // The whole output is compared, so the order counts as well: the updates of the new site as its
  // command file first names them, then the dropped one, then the platforms and the total.
  // same.txt is equal on both sides and appears nowhere.
  EXPECT_EQ(diff.out,
            "update base: " + A("base") +
                " changed, 1 added, 1 changed, 1 removed, " + base +
                " bytes to download\n"
                "  added    c.txt\n"
                "  changed  a.txt\n"
                "  removed  b.txt\n"
                "update music: " +
                A("music") +
                " unchanged, 0 added, 0 changed, 0 removed, 0 bytes to "
                "download\n"
                "update maps: " +
                A("maps") + " new, 1 added, 0 changed, 0 removed, " + maps +
                " bytes to download\n"
                "  added    harbor.map\n"
                "update gone: " +
                A("gone") +
                " dropped, 0 added, 0 changed, 1 removed, 0 bytes to "
                "download\n"
                "  removed  g.txt\n"
                "Win32/x86: " +
                windows +
                " bytes to download\n"
                "Linux/x86_64: " +
                base +
                " bytes to download\n"
                "Linux/arm64: " +
                arm +
                " bytes to download\n"
                "total: " +
                both + " bytes to download\n");

  // --platform narrows the platform lists but not the total: "download_bytes" at the top still
  // includes maps, which Linux/x86_64 does not take and whose own "platforms" is therefore empty.
  Outcome json =
      Publish({"diff", "old", "new", "--json", "--platform", "Linux/x86_64"});
  EXPECT_EQ(json.exit_code, 0);
  // "patch" is null for each update because the new site has no index left to patch from.
  EXPECT_EQ(json.out,
            "{\n"
            "  \"old\": \"old\",\n"
            "  \"new\": \"new\",\n"
            "  \"download_bytes\": " +
                both +
                ",\n"
                "  \"platforms\": [\n"
                "    {\"platform\": \"Linux/x86_64\", \"download_bytes\": " +
                base +
                "}\n"
                "  ],\n"
                "  \"updates\": [\n"
                "    {\"update\": \"base\", \"archive\": \"" +
                A("base") +
                "\", \"state\": \"changed\", \"platforms\": "
                "[\"Linux/x86_64\"], \"added\": [\"c.txt\"], \"changed\": "
                "[\"a.txt\"], \"removed\": [\"b.txt\"], \"download_bytes\": " +
                base +
                ", \"patch\": null},\n"
                "    {\"update\": \"music\", \"archive\": \"" +
                A("music") +
                "\", \"state\": \"unchanged\", \"platforms\": "
                "[\"Linux/x86_64\"], \"added\": [], \"changed\": [], "
                "\"removed\": [], \"download_bytes\": 0, \"patch\": null},\n"
                "    {\"update\": \"maps\", \"archive\": \"" +
                A("maps") +
                "\", \"state\": \"new\", \"platforms\": [], \"added\": "
                "[\"harbor.map\"], \"changed\": [], \"removed\": [], "
                "\"download_bytes\": " +
                maps +
                ", \"patch\": null},\n"
                "    {\"update\": \"gone\", \"archive\": \"" +
                A("gone") +
                "\", \"state\": \"dropped\", \"platforms\": [], \"added\": "
                "[], \"changed\": [], \"removed\": [\"g.txt\"], "
                "\"download_bytes\": 0, \"patch\": null}\n"
                "  ]\n"
                "}\n");

  // The command file still names maps, so an archive that is gone from the new site has to end in
  // an error that names the update, the file and the site.
  fs::remove("new/" + A("maps"));
  Outcome missing = Publish({"diff", "old", "new"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "tarvolen-publish diff: update maps: " + A("maps") +
                             " in new is missing\n");
}

// Compares the bytes diff announces with a count made here from the files: missing blocks plus the
// index file when there is an index, the whole archive when there is none.
TEST_F(SiteDiffTest, WithAnIndexOnlyTheIndexAndTheBlocksNotFoundCount) {
  // Raw entries keep the plaintext in place: one changed byte is one block.
  const std::string level = Noise(20000, 1);
  std::string edited = level;
  // Flipping the lowest bit surely changes the byte, which a fixed new value might not do.
  edited[9000] ^= 1;
  // The 3000 bytes in front are no multiple of 1024, so the old data no longer lines up with the
  // blocks of the new archive. Its blocks are found only if the old archive is searched at other
  // offsets too. Blocks 0 to 3 are missing, 4 * 1024 = 4096 bytes.
  const std::string moved = Noise(3000, 2) + level;
  struct Case {
    const char* what;
    std::string new_contents;
    bool index;
    size_t missing_bytes;  // of blocks; with no index, the whole archive
  } cases[] = {
      {"one byte changed", edited, true, 1024},
      // The entry's header and the new bytes fill blocks 0 to 2, and the
      // 76 new bytes in block 3 spoil it: the rest is found, moved.
      {"the old data behind new data", moved, true, 4096},
      {"no index", edited, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without sites, so no archive or index of the case before can affect it.
    fs::remove_all("old");
    fs::remove_all("new");
    Pack("old", "levels", {{"level.dat", level}});
    Pack("new", "levels", {{"level.dat", c.new_contents}});
    for (const char* site : {"old", "new"}) {
      WriteFileOrDie(std::string(site) + "/tarvolen.lc",
                     "update levels\nrun game\n");
    }
    if (!c.index) DropIndexes("new");
    Outcome diff = Publish({"diff", "old", "new", "--platform", "Win32/x86"});
    ASSERT_EQ(diff.exit_code, 0) << diff.err;
    const std::string path = "new/" + A("levels");
    const size_t archive = fs::file_size(path);
    // The index counts in full here, since a launcher has to fetch it before it can tell which
    // blocks it lacks.
    const size_t expected =
        c.index ? c.missing_bytes + fs::file_size(path + kBlockIndexSuffix)
                : archive;
    // With an index, the patch must be smaller than the archive, or the case would not show a
    // saving. Without one, `expected` is the archive itself, and the + 1 lets the check pass.
    ASSERT_LT(expected, c.index ? archive : archive + 1);
    const std::string total =
        "total: " + std::to_string(expected) + " bytes to download\n";
    EXPECT_NE(diff.out.find(total), std::string::npos) << diff.out;
    if (c.index) {
      // Blocks cover what follows the first 24 bytes, and the last one may be short, so the
      // division rounds up: 20000 bytes after those 24 would give (20000 + 1023) / 1024 = 20
      // blocks, of which 19 are found when 1024 bytes are missing.
      const size_t blocks = (archive - 24 + 1023) / 1024;
      EXPECT_NE(
          diff.out.find(
              "  patch: " + std::to_string(blocks - c.missing_bytes / 1024) +
              " of " + std::to_string(blocks) +
              " blocks found in the old archive, " +
              std::to_string(c.missing_bytes) + " bytes of blocks and " +
              Size(path + kBlockIndexSuffix) + " of index\n"),
          std::string::npos)
          << diff.out;
    }
  }

  // An index of another archive is refused, and the whole archive counted.
  fs::copy_file("new/" + A("levels"), "archive.keep");
  // This Pack is made for its index, which describes four bytes more than the archive that is then
  // put back under the same name.
  Pack("new", "levels", {{"level.dat", level + "more"}});
  fs::copy_file("archive.keep", "new/" + A("levels"),
                fs::copy_options::overwrite_existing);
  Outcome stale = Publish({"diff", "old", "new", "--platform", "Win32/x86"});
  EXPECT_EQ(stale.exit_code, 1);
  // rfind from position 0 tests that the text starts this way. What follows "unusable: " is left
  // open, so the reason may be worded differently.
  EXPECT_EQ(stale.err.rfind("tarvolen-publish diff: update levels: " +
                                A("levels") + ".blocks is unusable: ",
                            0),
            0u)
      << stale.err;
  EXPECT_NE(stale.out.find("total: " + Size("new/" + A("levels")) +
                           " bytes to download\n"),
            std::string::npos)
      << stale.out;
}

// Of a version 2 index, a launcher fetches the top level and the records
// of the segments the old archive holds in part: here the first of three.
TEST_F(SiteDiffTest, OfAVersion2IndexOnlyThePartsFetchedCount) {
  // At 1024 bytes a block this is about 586 blocks, enough for three segments. The changed byte
  // lies in the first, so the old archive holds the other two whole and their records need not be
  // fetched.
  const std::string level = Noise(600000, 3);
  std::string edited = level;
  edited[9000] ^= 1;
  Pack("old", "levels", {{"level.dat", level}});
  Pack("new", "levels", {{"level.dat", edited}});
  for (const char* site : {"old", "new"}) {
    WriteFileOrDie(std::string(site) + "/tarvolen.lc",
                   "update levels\nrun game\n");
  }
  Outcome diff = Publish({"diff", "old", "new", "--platform", "Win32/x86"});
  ASSERT_EQ(diff.exit_code, 0) << diff.err;
  const std::string path = "new/" + A("levels");
  const int64_t archive = static_cast<int64_t>(fs::file_size(path));
  // The top level depends on the archive's size, and 256 * 20 = 5120 bytes are the records of the
  // one segment held in part.
  const int64_t index = IndexTopSize(archive) + 256 * 20;
  // If the parts were as large as the whole index file, the checks below could not tell whether
  // diff had counted one or the other.
  ASSERT_LT(index,
            static_cast<int64_t>(fs::file_size(path + kBlockIndexSuffix)));
  // The space before 1024 keeps a longer number that ends in the same digits, such as 11024, from
  // matching.
  EXPECT_NE(diff.out.find(" 1024 bytes of blocks and " + std::to_string(index) +
                          " of index\n"),
            std::string::npos)
      << diff.out;
  EXPECT_NE(diff.out.find("total: " + std::to_string(index + 1024) +
                          " bytes to download\n"),
            std::string::npos)
      << diff.out;
}

// An archive that cannot be read costs its update the comparison but not the report: diff names
// the update on stderr, exits with 1 and still prints a total.
TEST_F(SiteDiffTest, AFileShorterThanAnArchiveHeaderIsReportedNotFatal) {
  for (const char* site : {"old", "new"}) {
    // Nothing is packed into "new" in this test, so its folder is made here.
    fs::create_directories(site);
    WriteFileOrDie(std::string(site) + "/tarvolen.lc", "update base\n");
  }
  Pack("old", "base", {{"a.txt", "1"}});
  WriteFileOrDie("new/" + A("base"), "short");
  Outcome diff = Publish({"diff", "old", "new"});
  EXPECT_EQ(diff.exit_code, 1);
  EXPECT_EQ(diff.err, "tarvolen-publish diff: update base: " + A("base") +
                          " in new cannot be read (see check)\n");
  // "short" is 5 bytes long, and those are counted as the whole file. The newline in front ties
  // the match to the start of a line.
  EXPECT_NE(diff.out.find("\ntotal: 5 bytes to download\n"), std::string::npos)
      << diff.out;
}

TEST_F(SiteDiffTest, SaysWhenOldHasTheHigherSerial) {
  Pack("one", "base", {{"a.txt", "1"}});
  Pack("two", "base", {{"a.txt", "2"}});
  // keygen is given "key", and the private key is then read from "key.key" below.
  ASSERT_EQ(Publish({"keygen", "--out", "key"}).exit_code, 0);
  // The element type is deduced from the first pair alone, which is why only that one is spelt
  // out.
  for (const auto& [site, serial] : {std::pair{"one", "1"}, {"two", "2"}}) {
    WriteFileOrDie(std::string(site) + "/tarvolen.lc",
                   "server h\nupdate base\nrun game\n");
    // Signing comes after the archive and the command file are in place. It gives each site the
    // tarvolen.manifest whose serial diff compares.
    Outcome sign = Publish({"sign", "--key", "key.key", "--serial", serial,
                            "--expires", "2099-01-01T00:00:00Z", site});
    ASSERT_EQ(sign.exit_code, 0) << sign.err;
  }
  // From serial 1 to serial 2 is the normal direction, and diff must say nothing about it.
  Outcome forward = Publish({"diff", "one", "two"});
  EXPECT_EQ(forward.exit_code, 0);
  EXPECT_EQ(forward.err, "");

  Outcome swapped = Publish({"diff", "two", "one"});
  EXPECT_EQ(swapped.exit_code, 1);
  EXPECT_EQ(swapped.err,
            "tarvolen-publish diff: two/tarvolen.manifest has serial 2, "
            "higher than one's 1: are OLD_SITE and NEW_SITE swapped? "
            "(launchers with keys that took serial 2 refuse serial 1)\n");
  // The comparison is made all the same.
  EXPECT_EQ(swapped.out.rfind("update base: " + A("base") + " changed, ", 0),
            0u)
      << swapped.out;
}

// What diff refuses before it compares anything: its usage in the order it
// is checked (options, then --help, then the sites, then --platform), and
// a site without a command file.
TEST_F(SiteDiffTest, RefusesBeforeComparing) {
  fs::create_directories("old");
  fs::create_directories("new");
  // Makes a folder where the command file should be, for the last case below.
  fs::create_directories("folder/tarvolen.lc");
  // Both sites have a usable command file, so the usage cases can fail only because of their
  // arguments.
  WriteFileOrDie("old/tarvolen.lc", "server h\nrun game\n");
  WriteFileOrDie("new/tarvolen.lc", "server h\nrun game\n");
  const std::string hint = "Try 'tarvolen-publish diff --help'.\n";
  const std::string platform_error =
      "tarvolen-publish diff: --platform takes OS/ARCH such as Linux/x86_64 "
      "(names of 1 to 9 characters), not ";
  // Exit code 2 goes with wrong usage and ends in the hint; 1 goes with a site that cannot be used
  // and has no hint.
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string err;
  };
  // Several cases hold two faults to fix which is told first. With one site and the platform
  // "Linux", the sites are reported; with --help and --level, the unknown option is. "Linux/x86,"
  // ends in a comma, and the empty name after it is the one refused, so nothing follows "not ".
  // After "--", "--json" is a site name, and its command file is the one found missing.
  const Case cases[] = {
      {{"old"},
       2,
       "tarvolen-publish diff: give OLD_SITE and NEW_SITE\n" + hint},
      {{"old", "new", "new"},
       2,
       "tarvolen-publish diff: give OLD_SITE and NEW_SITE\n" + hint},
      {{"old", "--platform", "Linux"},
       2,
       "tarvolen-publish diff: give OLD_SITE and NEW_SITE\n" + hint},
      {{"old", "new", "--platform", "Linux"},
       2,
       platform_error + "Linux\n" + hint},
      {{"old", "new", "--platform=Linux/x86,"},
       2,
       platform_error + "\n" + hint},
      {{"old", "new", "--level", "9"},
       2,
       "tarvolen-publish diff: unknown option --level\n" + hint},
      {{"--help", "--level", "9"},
       2,
       "tarvolen-publish diff: unknown option --level\n" + hint},
      {{"old", "new", "--json=yes"},
       2,
       "tarvolen-publish diff: unknown option --json\n" + hint},
      {{"old", "new", "--platform", "Linux/x86", "--platform", "Win32/x86"},
       2,
       "tarvolen-publish diff: option --platform is given twice\n" + hint},
      // --json is taken wherever it stands before "--".
      {{"old", "new", "--platform", "--json"},
       2,
       "tarvolen-publish diff: option --platform needs a value\n" + hint},
      {{"old", "--", "--json"},
       1,
       "tarvolen-publish diff: --json/tarvolen.lc is missing\n"},
      {{"gone", "new", "--json"},
       1,
       "tarvolen-publish diff: gone/tarvolen.lc is missing\n"},
      {{"old", "folder"},
       1,
       "tarvolen-publish diff: folder/tarvolen.lc is a folder, not a file\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"diff"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    Outcome diff = Publish(arguments);
    EXPECT_EQ(diff.exit_code, c.exit_code) << c.err;
    EXPECT_EQ(diff.err, c.err);
    // Nothing may reach stdout, not even with --json, so a script never reads part of a report.
    // The expected error serves as the label of the case.
    EXPECT_EQ(diff.out, "") << c.err;
  }
  // One site is too few for a comparison, yet --help is answered first, on stdout and with exit
  // code 0.
  Outcome help = Publish({"diff", "old", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("usage: tarvolen-publish diff OLD_SITE", 0), 0u);
}

}  // namespace
}  // namespace tarvolen
