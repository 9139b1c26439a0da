// Runs the built tarvolen-publish check on small sites, each broken in one
// way, and expects exactly what it reports.

#include <gtest/gtest.h>
#include <sys/stat.h>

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
using testing::HandMadePayload;
using testing::Outcome;
using testing::Publish;
using testing::ReadFileOrDie;
using testing::ScopedTempDir;
using testing::WriteFileOrDie;
using testing::WriteSealedArchive;

// Shortens the expected texts below. Different update names can give the same file name: the cases
// expect music and data\music to share one archive.
std::string A(const char* update) { return ArchiveLocalName(update); }

// Every platform gets "base", Windows also "music".
constexpr char kGood[] =
    "server update1.example\n"
    "server 192.0.2.7:8080/game/\n"
    "win32-x86-update base\n"
    "linux-x86_64-update base\n"
    "linux-arm64-update base\n"
    "win32-x86-update music\n"
    "run game\n";

// Removes the nine characters of "run game\n". The text must contain that line, as erase throws
// when find comes back empty-handed.
std::string WithoutRun(const std::string& text) {
  std::string cut = text;
  cut.erase(cut.find("run game\n"), 9);
  return cut;
}

// One archive of a site; by default holding "game.bin" under its own name.
struct Archive {
  std::string update;
  std::string payload = HandMadePayload({"game.bin"});
  // A name that differs from `update` leaves the file where launchers look for `update`, but
  // packed for another update.
  std::string packed_as = "";
  // Makes MakeSite alter the file after sealing it.
  bool damaged = false;
};

// What kGood needs to pass: base for the three platforms and music for Windows.
const std::vector<Archive> kBoth = {{"base"}, {"music"}};

// Builds a raw entry by hand, so a case can state a size that HandMadePayload would not give. Only
// the five characters "raw x" follow the size field, which is why a size of 00000009 runs into the
// end of the payload.
std::string Entry(const std::string& name, const std::string& size_field) {
  std::string field = name;
  // Pads the name with zero bytes to the fixed 128 of the name field; a longer name would be cut.
  field.resize(128, '\0');
  return field + size_field + "raw x";
}

// Each test builds its site by relative path under the name "site", which therefore also appears
// in the arguments and expected messages.
class SiteCheckTest : public ::testing::Test {
 protected:
  void MakeSite(const std::string& command_file,
                const std::vector<Archive>& archives) {
    // Starts from nothing, so an archive left by the previous case cannot hide a missing one in
    // this case.
    fs::remove_all("site");
    fs::create_directories("site");
    WriteFileOrDie("site/tarvolen.lc", command_file);
    for (const Archive& archive : archives) {
      // On failure this returns from MakeSite alone; the case then runs on an incomplete site,
      // with the failure already recorded.
      ASSERT_TRUE(WriteSealedArchive("site", archive.update, archive.payload,
                                     archive.packed_as));
      if (!archive.damaged) continue;
      const std::string path = "site/" + A(archive.update.c_str());
      std::string bytes = ReadFileOrDie(path);
      // Flips one bit and keeps the length, so the checksum is what gives the damage away, not a
      // file that is too short.
      bytes.back() ^= 1;
      WriteFileOrDie(path, bytes);
    }
  }

  ScopedTempDir dir_;
};

// Runs a table of sites and compares the whole error output, order included, so a surplus finding
// fails a case just as a missing one does. A finding that holds for all checked platforms carries
// no platform names: the damaged base has none, while the missing music ends in (Win32/x86).
TEST_F(SiteCheckTest, ReportsWhatEachLauncherWouldMeet) {
  const std::string refuses =
      "tarvolen-publish check: a launcher refuses a "
      "server: ";
  struct Case {
    // Names the case in a failure message through SCOPED_TRACE.
    const char* what;
    std::string command_file;
    std::vector<Archive> archives;
    // Follow the site folder on the command line. Without --platform the check covers Win32/x86,
    // Linux/x86_64 and Linux/arm64.
    std::vector<std::string> options;
    // One element per output line, without its line end, which the loop below adds.
    std::vector<std::string> err;
    // Stays 0 when there are only warnings; --strict turns those into errors and makes it 1.
    int exit_code;
  } cases[] = {
      {"a good site", kGood, kBoth, {}, {}, 0},
      {"keywords no launcher knows, which all of them ignore",
       std::string(kGood) + "linux-x86-64-update maps\nrn game2\nSERVR h\n",
       kBoth,
       {},
       {"warning: tarvolen.lc line 8: unknown keyword linux-x86-64-update, "
        "which every launcher ignores (closest known: linux-x86_64-update)",
        "warning: tarvolen.lc line 9: unknown keyword rn, which every "
        "launcher ignores (closest known: run)",
        "warning: tarvolen.lc line 10: unknown keyword SERVR, which every "
        "launcher ignores (closest known: server)"},
       0},
      {"words after the argument, which every launcher ignores",
       std::string(kGood) + "message Servers\tmove today\n"
                            "linux-x86_64-update music  extra\n",
       kBoth,
       {},
       {"warning: tarvolen.lc line 8: a launcher takes only one word after "
        "message (Servers) and ignores the rest: move today",
        "warning: tarvolen.lc line 9: a launcher takes only one word after "
        "linux-x86_64-update (music) and ignores the rest: extra"},
       0},
      {"the same with --strict",
       std::string(kGood) + "rn game2\n",
       kBoth,
       {"--strict"},
       {"tarvolen-publish check: tarvolen.lc line 8: unknown keyword rn, "
        "which every launcher ignores (closest known: run)"},
       1},
      {"keywords of platforms not checked are no mistake",
       std::string(kGood) + "macosx-arm64-update base\nmacosx-message hi\n",
       kBoth,
       {"--strict"},
       {},
       0},
      {"no run line",
       WithoutRun(kGood),
       kBoth,
       {},
       {"tarvolen-publish check: no run line: the launcher updates and then "
        "cannot start the game"},
       1},
      {"a fatal line for one platform and no run line for the others",
       WithoutRun(kGood) + "win32-fatal Get_the_new_launcher\n",
       kBoth,
       {},
       {"warning: a fatal line ends the launcher before it updates: "
        "Get_the_new_launcher (Win32/x86)",
        "tarvolen-publish check: no run line: the launcher updates and then "
        "cannot start the game (Linux/x86_64, Linux/arm64)"},
       1},
      {"servers a launcher refuses or cannot reach",
       std::string(kGood) +
           "server h:99999\nserver 0.0.0.0\nserver h:0\nserver h:80x/p\n"
           "server ex@mple\n",
       kBoth,
       {},
       {"warning: tarvolen.lc line 11: the port of server h:80x/p is not a "
        "number; a launcher reads only its leading digits",
        refuses + "Invalid port in server: h:99999",
        refuses + "Cannot find host: 0.0.0.0",
        refuses + "Cannot find host: ex@mple",
        "tarvolen-publish check: server h: port 0, which no launcher can "
        "reach"},
       1},
      {"an update without its archive",
       kGood,
       {{"base"}},
       {},
       {"tarvolen-publish check: update music: " + A("music") +
        " is missing (Win32/x86)"},
       1},
      {"an archive packed under another update name",
       kGood,
       {{"base"}, {"music", HandMadePayload({"a.ogg"}), "songs"}},
       {},
       {"tarvolen-publish check: update music: " + A("music") +
        " does not decrypt with this update name: it was packed under "
        "another one, or is no archive (pack it again with --name music) "
        "(Win32/x86)"},
       1},
      {"two update names of one archive file under different keys",
       std::string(kGood) + "linux-x86_64-update data\\music\n",
       kBoth,
       {},
       {"tarvolen-publish check: updates music and data\\music share " +
            A("music") +
            " but would decrypt it with different keys; one of them cannot "
            "unpack it (Win32/x86, Linux/x86_64)",
        "tarvolen-publish check: update data\\music: " + A("music") +
            " was packed as update music; launchers cannot unpack it for "
            "data\\music (pack it again with --name data\\music) "
            "(Linux/x86_64)"},
       1},
      {"a damaged archive",
       kGood,
       {{"base", HandMadePayload({"a"}), "", true}, {"music"}},
       {},
       {"tarvolen-publish check: update base: " + A("base") +
        ": the checksum does not match; the file is damaged or not an "
        "archive"},
       1},
      {"an entry over the size limit",
       kGood,
       {{"base", "Tarvole2" + Entry("big.bin", "05f5e101")}, {"music"}},
       {},
       {"tarvolen-publish check: update base: " + A("base") +
        " cannot be read to its end: Bad file size in entry big.bin"},
       1},
      {"an entry cut short",
       kGood,
       {{"base", "Tarvole2" + Entry("short.bin", "00000009")}, {"music"}},
       {},
       {"tarvolen-publish check: update base: " + A("base") +
        " cannot be read to its end: Unexpected EOF in entry short.bin"},
       1},
      {"an entry name the extractor refuses",
       kGood,
       {{"base", HandMadePayload({"../up.txt"})}, {"music"}},
       {},
       {"tarvolen-publish check: entry name is absolute or has a \"..\" "
        "component: ../up.txt (update base)"},
       1},
      {"an update only a line for another platform names",
       std::string(kGood) + "macosx-x86_64-update mac\n",
       kBoth,
       {},
       {"tarvolen-publish check: update mac: " + A("mac") +
        " is missing (macosx-x86_64)"},
       1},
      {"with --platform, an update only other platforms' lines name",
       std::string(kGood) + "macosx-x86_64-update mac\nupdate extra\n",
       kBoth,
       {"--platform", "Win32/x86,Linux/x86_64"},
       {},
       0},
      {"no server line, and a fatal line that ends one platform first",
       "win32-fatal Get_the_new_launcher\nupdate base\nrun game\n",
       kBoth,
       {"--platform", "Win32/x86,Linux/x86_64"},
       {"warning: a fatal line ends the launcher before it updates: "
        "Get_the_new_launcher (Win32/x86)",
        "tarvolen-publish check: no server line the launcher takes: it stops "
        "with \"Fatal: No servers defined in tarvolen.lc\" (Linux/x86_64)"},
       1},
      {"only servers a launcher refuses",
       "server h:99999\nupdate base\nrun game\n",
       kBoth,
       {"--platform", "Linux/x86_64"},
       {refuses + "Invalid port in server: h:99999",
        "tarvolen-publish check: no server line the launcher takes: it stops "
        "with \"Fatal: No servers defined in tarvolen.lc\""},
       1},
      {"no server but a fallback server, which launchers then use",
       "server-fallback h\nupdate base\nrun game\n",
       kBoth,
       {"--platform", "Linux/x86_64"},
       {},
       0},
      {"a keyword no slip of the pen makes of a known one",
       std::string(kGood) + std::string(60, 'x') + " y\n",
       kBoth,
       {},
       {"warning: tarvolen.lc line 8: unknown keyword " + std::string(60, 'x') +
        ", which every launcher ignores"},
       0},
      {"more update names than a launcher holds",
       [] {
         // The run and server lines stand first, so they are read before the launcher gives up and
         // the limit is the only finding.
         std::string text = "run game\nserver h\n";
         // Repeating one name is enough: 21 lines for base reach the limit, so lines count here
         // and not distinct names.
         for (int i = 0; i < 21; ++i) text += "linux-x86_64-update base\n";
         return text;
       }(),
       kBoth,
       {"--platform", "Linux/x86_64"},
       {"tarvolen-publish check: the launcher stops reading tarvolen.lc: "
        "Fatal: Too many lines in config file"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeSite(c.command_file, c.archives);
    std::vector<std::string> arguments = {"check", "site"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    Outcome check = Publish(arguments);
    std::string expected;
    for (const std::string& line : c.err) expected += line + "\n";
    // An empty `err` list gives an empty string, so a case without findings also proves that
    // nothing at all was printed.
    EXPECT_EQ(check.err, expected);
    EXPECT_EQ(check.exit_code, c.exit_code);
  }
}

// Puts various things, or nothing, where the command file belongs and expects a message that tells
// them apart, with each set of options and in both output forms.
TEST_F(SiteCheckTest, AMissingCommandFileIsAnErrorThatSaysSo) {
  struct Case {
    const char* what;
    // Builds the site of the case; it runs after the old one is removed and may leave no folder at
    // all.
    std::function<void()> make;
    // Given without the command's prefix, because the plain output adds the prefix and the JSON
    // message does not have it.
    std::string error;
  } cases[] = {
      {"no site folder", [] {}, "site/tarvolen.lc is missing"},
      {"an empty site", [] { fs::create_directories("site"); },
       "site/tarvolen.lc is missing"},
      {"archives but no command file",
       [] {
         fs::create_directories("site");
         // ASSERT may stand in a lambda that returns nothing, but it leaves only the lambda.
         ASSERT_TRUE(
             WriteSealedArchive("site", "base", HandMadePayload({"a"})));
       },
       "site/tarvolen.lc is missing"},
      {"a folder of that name",
       [] { fs::create_directories("site/tarvolen.lc"); },
       "site/tarvolen.lc is a folder, not a file"},
      {"a FIFO of that name",
       [] {
         fs::create_directories("site");
         // Opening a FIFO to read normally waits for a writer, and none comes here. The check has
         // to recognise the kind of file, or the test would hang.
         ASSERT_EQ(mkfifo("site/tarvolen.lc", 0644), 0);
       },
       "site/tarvolen.lc is a FIFO, not a regular file"},
      {"a link to a device",
       [] {
         fs::create_directories("site");
         // The device never reaches an end, so it must be refused rather than read. The expected
         // text also shows that the link is judged by its target.
         fs::create_symlink("/dev/zero", "site/tarvolen.lc");
       },
       "site/tarvolen.lc is a device, not a regular file"},
  };
  // A stricter mode or a key must not replace the message about the command file. The key has the
  // form ParsePublicKey takes, 64 hex digits.
  const std::vector<std::vector<std::string>> option_sets = {
      {}, {"--strict"}, {"--public-key", std::string(64, 'a')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears whatever the last case made, be it a folder or a FIFO. A symbolic link is removed
    // itself and its target is left alone.
    fs::remove_all("site");
    c.make();
    for (const std::vector<std::string>& options : option_sets) {
      std::vector<std::string> arguments = {"check", "site"};
      arguments.insert(arguments.end(), options.begin(), options.end());
      Outcome check = Publish(arguments);
      EXPECT_EQ(check.exit_code, 1) << check.err;
      // Searches for the line instead of comparing the whole output, which leaves room for further
      // messages that some options bring.
      EXPECT_NE(check.err.find("tarvolen-publish check: " + c.error + "\n"),
                std::string::npos)
          << check.err;
      arguments.push_back("--json");
      Outcome json = Publish(arguments);
      EXPECT_EQ(json.exit_code, 1);
      // CheckSite returns before any launcher reading, and the platform list in the JSON is then
      // empty.
      EXPECT_NE(json.out.find("\"platforms\": [\n  ],"), std::string::npos)
          << json.out;
      EXPECT_NE(json.out.find("\"kind\": \"no-command-file\", \"message\": " +
                              ("\"" + c.error + "\"")),
                std::string::npos)
          << json.out;
    }
  }
}

// Follows one bare update line beside platform lines. Windows has its own line for music and so
// ignores base, while the two Linux launchers have none and take base. The delete line reaches
// arm64 alone.
TEST_F(SiteCheckTest, ShowsWhatEachLauncherInstallsFromBothPasses) {
  // Only a launcher whose primary pass finds no update takes the bare word.
  MakeSite(
      "server h\nupdate base\nwin32-x86-update music\n"
      "linux-arm64-delete old.dll\nrun game\n",
      kBoth);
  Outcome check = Publish({"check", "site"});
  EXPECT_EQ(check.err, "");
  EXPECT_EQ(check.exit_code, 0);
  // The archives come in the order in which the readings met them: Windows is read first, so music
  // precedes base although base stands earlier in the file. The server h is shown with port 80 and
  // the path / filled in.
  EXPECT_EQ(check.out,
            "site/tarvolen.manifest: none, so only launchers built without "
            "keys take this site\n"
            "Win32/x86: updates music; run game; servers h:80/\n"
            "Linux/x86_64: updates base; run game; servers h:80/\n"
            "Linux/arm64: updates base; run game; servers h:80/; delete "
            "old.dll\n"
            "update music: " +
                A("music") +
                ": 1 entries\n"
                "update base: " +
                A("base") +
                ": 1 entries\n"
                "0 errors, 0 warnings\n");

  // A key asks for the manifest a launcher with keys needs.
  Outcome keyed =
      Publish({"check", "site", "--public-key", std::string(64, 'a')});
  // The same site passed without a key just above, so the missing manifest alone turns the result
  // into an error.
  EXPECT_EQ(keyed.exit_code, 1);
  EXPECT_EQ(keyed.err,
            "tarvolen-publish check: site/tarvolen.manifest is missing\n");

  // Each value breaks the OS/ARCH form once: no slash, an empty half on either side, an empty item
  // after a comma, a name of ten characters, and a space in a name.
  for (const char* bad : {"linux", "Linux/", "/x86", "Linux/x86_64,",
                          "Linuxlinux/x86", "Linux x/x86"}) {
    Outcome refused = Publish({"check", "site", "--platform", bad});
    EXPECT_EQ(refused.exit_code, 2) << bad;
    // Compares only the first line of the output. The message quotes the faulty item and not the
    // whole list, so for "Linux/x86_64," the expected quote is what follows the comma, which is
    // nothing.
    EXPECT_EQ(refused.err.substr(0, refused.err.find('\n')),
              "tarvolen-publish check: --platform takes OS/ARCH such as "
              "Linux/x86_64 (names of 1 to 9 characters), not " +
                  std::string(bad).substr(std::string(bad).find(',') ==
                                                  std::string::npos
                                              ? 0
                                              : std::string(bad).find(',') + 1))
        << bad;
  }
}

// Lets the real pack command write archives and indexes, since both must come from the same
// packing to fit.
TEST_F(SiteCheckTest, ABlockIndexMustDescribeItsArchive) {
  fs::create_directories("game/music");
  WriteFileOrDie("game/game.bin", "the game");
  WriteFileOrDie("game/music/theme.ogg", "la la");
  fs::create_directories("site");
  WriteFileOrDie("site/tarvolen.lc", kGood);
  for (const char* update : {"base", "music"}) {
    // The conversion to std::string makes this compare characters; two plain pointers would
    // compare addresses.
    const std::string path =
        update == std::string("base") ? "game/game.bin" : "game/music";
    Outcome pack = Publish(
        {"pack", "--name", update, "--out", "site", "--base", "game", path});
    ASSERT_EQ(pack.exit_code, 0) << pack.err;
  }
  // The indexes pack writes fit.
  Outcome fits = Publish({"check", "site"});
  // Establishes that the site is in order first, so the failure below can only come from the
  // exchanged index.
  EXPECT_EQ(fits.err, "");
  EXPECT_EQ(fits.exit_code, 0);

  const std::string index = "site/" + A("base") + ".blocks";
  // Gives base the index of music, which is well formed but describes another archive. That tests
  // the match between the two files and not just the format. Overwriting must be allowed, as pack
  // has already put an index there.
  fs::copy_file("site/" + A("music") + ".blocks", index,
                fs::copy_options::overwrite_existing);
  Outcome stale = Publish({"check", "site"});
  EXPECT_EQ(stale.exit_code, 1);
  // A result of 0 from rfind with start 0 means that the output begins with this text. The reason
  // after the colon is left open.
  EXPECT_EQ(
      stale.err.rfind("tarvolen-publish check: update base: " + A("base") +
                          ".blocks does not fit the "
                          "archive: ",
                      0),
      0u)
      << stale.err;
  // The advice ends the line, after the reason, so it is looked for separately.
  EXPECT_NE(stale.err.find(" (make it again with tarvolen-publish index)\n"),
            std::string::npos)
      << stale.err;
}

// Packs several faults into one site to see the full JSON. "rn" is an unknown keyword and also
// leaves the site without a run line, music has no archive, and one entry name holds a control
// byte: three errors and one warning.
TEST_F(SiteCheckTest, JsonHoldsTheReadingsAndTheFindings) {
  // The dot ends the hex escape, so the name is the letter a, the byte 1 and then .txt.
  MakeSite("server h:8080\nupdate base\nupdate music\nrn game\n",
           {{"base", HandMadePayload({"a\x01.txt", "b.txt"})}});
  Outcome check = Publish(
      {"check", "site", "--json", "--platform", "Linux/x86_64,OSX/arm64"});
  // With --json the findings go to standard output alone; the exit code still tells of the errors.
  EXPECT_EQ(check.err, "");
  EXPECT_EQ(check.exit_code, 1);
  const std::string base = A("base");
  const std::string music = A("music");
  EXPECT_EQ(
      check.out,
      "{\n"
      "  \"site\": \"site\",\n"
      "  \"strict\": false,\n"
      "  \"errors\": 3,\n"
      "  \"warnings\": 1,\n"
      "  \"platforms\": [\n"
      "    {\"platform\": \"Linux/x86_64\", \"updates\": [\"base\", "
      "\"music\"], \"run\": null, \"servers\": [\"h:8080/\"], "
      "\"server_fallback\": null, \"deletes\": [], \"notices\": [], "
      "\"fatal\": null},\n"
      "    {\"platform\": \"OSX/arm64\", \"updates\": [\"base\", \"music\"], "
      "\"run\": null, \"servers\": [\"h:8080/\"], \"server_fallback\": null, "
      "\"deletes\": [], \"notices\": [], \"fatal\": null}\n"
      "  ],\n"
      "  \"updates\": [\n"
      "    {\"update\": \"base\", \"archive\": \"" +
          base +
          "\", \"platforms\": [\"Linux/x86_64\", \"OSX/arm64\"], \"read\": "
          "true, \"entries\": [\"a\\u0001.txt\", \"b.txt\"]},\n"
          "    {\"update\": \"music\", \"archive\": \"" +
          music +
          "\", \"platforms\": [\"Linux/x86_64\", \"OSX/arm64\"], \"read\": "
          "false, \"entries\": []}\n"
          "  ],\n"
          "  \"findings\": [\n"
          "    {\"severity\": \"warning\", \"kind\": \"unknown-keyword\", "
          "\"message\": \"tarvolen.lc line 4: unknown keyword rn, which every "
          "launcher ignores (closest known: run)\", \"platforms\": [], "
          "\"update\": null, \"archive\": null, \"line\": 4},\n"
          "    {\"severity\": \"error\", \"kind\": \"no-run\", \"message\": "
          "\"no run line: the launcher updates and then cannot start the "
          "game\", \"platforms\": [\"Linux/x86_64\", \"OSX/arm64\"], "
          "\"update\": null, \"archive\": null, \"line\": null},\n"
          "    {\"severity\": \"error\", \"kind\": \"entry-name\", "
          "\"message\": "
          "\"entry name has a byte outside printable ASCII: a\\\\x01.txt "
          "(update base)\", \"platforms\": [\"Linux/x86_64\", \"OSX/arm64\"], "
          "\"update\": \"base\", \"archive\": \"" +
          base +
          "\", \"line\": null},\n"
          "    {\"severity\": \"error\", \"kind\": \"missing-archive\", "
          "\"message\": \"update music: " +
          music +
          " is missing\", \"platforms\": [\"Linux/x86_64\", \"OSX/arm64\"], "
          "\"update\": \"music\", \"archive\": \"" +
          music +
          "\", \"line\": null}\n"
          "  ]\n"
          "}\n");
}

}  // namespace
}  // namespace tarvolen
