#include "util/own_files.h"

#include <gtest/gtest.h>

#include <string>

#include "util/own_file_names.h"

namespace tarvolen {
namespace {

// Exactly 40 digits, which "qar" and ".qar" bring to the 47 characters of an archive file name.
// Rows that drop the first digit add one at the end to keep that length.
const std::string kHex40 = "0123456789abcdef0123456789abcdef01234567";

OwnFiles Extracting() {
  OwnFiles own;
  own.executables = {"Game.exe"};
  own.archive = "qar" + kHex40 + ".qar";
  return own;
}

TEST(OwnFilesTest, TheFilesOfTheirOwnersAreOwnFiles) {
  const OwnFiles none;
  for (const char* name : {kMainLogName,
                           kMainCommandFile,
                           kDeveloperCommandFile,
                           kAlternateCommandFile,
                           kManifestFile,
                           kSerialFile,
                           kSerialTemporaryFile,
                           kStagingManifestFile,
                           kStagingSerialFile,
                           kStagingSerialTemporaryFile,
                           kInstalledFile,
                           kInstalledTemporaryFile,
                           kPlayerSettingsFile,
                           kInstallationIdFile,
                           kInstallationIdTemporaryFile,
                           kReleaseCommandFile,
                           kReleaseManifestFile,
                           "TMPtarvolen.release.manifest",
                           kReleaseFile,
                           kReleaseTemporaryFile,
                           kPathSerialFile,
                           kPathSerialTemporaryFile,
                           kReleaseListFile,
                           "TMPtarvolen.releases"}) {
    EXPECT_TRUE(NamesOwnFile(none, OwnFileUse::kEntry, name)) << name;
    EXPECT_TRUE(NamesOwnFile(none, OwnFileUse::kDelete, name)) << name;
  }
}

TEST(OwnFilesTest, TopLevelNamesInAnyCase) {
  const std::string archive = "qar" + kHex40 + ".qar";
  struct Case {
    std::string path;
    bool own;
  } cases[] = {
      {"tessary.bug", true},
      {"TESSARY.BUG", true},
      {"./Tessary.bug", true},
      {".\\.//tessary.bug", true},
      {"sub/tessary.bug", false},
      {"tessary.bug/x", false},
      {"tessary.bugs", false},
      {"tarvolen.installed", true},
      {"Tarvolen.Cfg", true},
      {"game.EXE", true},
      {"TMPGame.exe", true},
      {"game.exe.old", false},
      {archive, true},
      {"QAR" + kHex40 + ".QAR", true},
      {archive + ".blocks", true},
      {"TMP" + archive + ".blocks", true},
      {archive + ".KEPT", true},
      {archive + ".kept.x", false},
      {"qar" + kHex40.substr(1) + "8.qar.kept", false},  // another's
      {"qar" + kHex40.substr(1) + "8.qar", false},       // another archive
      {"TMPqar" + kHex40.substr(1) + "8.qar", true},
      {"TMPqar" + kHex40.substr(1) + "g.qar", false},
      {"tmpTarvolen.manifest", true},
      {"TMP", false},
      {"TMPTMPtarvolen.lc", false},
      {"", false},
      {".", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NamesOwnFile(Extracting(), OwnFileUse::kEntry, c.path), c.own)
        << c.path;
    EXPECT_EQ(NamesOwnFile(Extracting(), OwnFileUse::kDelete, c.path), c.own)
        << c.path;
  }
}

TEST(OwnFilesTest, OnlyEntriesMayReplaceTheExecutableWhenAllowed) {
  OwnFiles own = Extracting();
  // Deletes ignore this option, and NamesOwnFile clears it before it judges what follows "TMP".
  own.entries_may_replace_executable = true;
  EXPECT_FALSE(NamesOwnFile(own, OwnFileUse::kEntry, "GAME.exe"));
  EXPECT_TRUE(NamesOwnFile(own, OwnFileUse::kDelete, "GAME.exe"));
  EXPECT_TRUE(NamesOwnFile(own, OwnFileUse::kEntry, "TMPGame.exe"));
  EXPECT_TRUE(NamesOwnFile(own, OwnFileUse::kEntry, "tessary.bug"));
}

// Only the incremental install mode sets programs aside; without it a site
// may name the slots as any other file.
TEST(OwnFilesTest, TheSetAsideSlotsAreOwnFilesWhenTheModeUsesThem) {
  OwnFiles own = Extracting();
  own.set_aside_names = true;
  // Slot 16 is one past the last, and "01" is not how std::to_string writes 1, so neither matches.
  struct Case {
    std::string path;
    bool own;
  } cases[] = {
      {"tarvolen.old.0", true},      {"Tarvolen.OLD.15", true},
      {"TMPtarvolen.old.7", true},   {"tarvolen.old.16", false},
      {"tarvolen.old.", false},      {"tarvolen.old.01", false},
      {"sub/tarvolen.old.0", false},
  };
  for (const Case& c : cases) {
    for (OwnFileUse use : {OwnFileUse::kEntry, OwnFileUse::kDelete}) {
      EXPECT_EQ(NamesOwnFile(own, use, c.path), c.own) << c.path;
      EXPECT_FALSE(NamesOwnFile(Extracting(), use, c.path)) << c.path;
    }
  }
  EXPECT_EQ(SetAsideFileName(0), "tarvolen.old.0");
  EXPECT_EQ(SetAsideFileName(kSetAsideFileSlots - 1), "tarvolen.old.15");
}

TEST(OwnFilesTest, AnUnknownExecutableOrNoArchiveProtectsNothingMore) {
  const OwnFiles none;
  for (const char* name :
       {"Game.exe", "x.qar", "TMP", "TMPx.qar", ".blocks", ".kept"}) {
    EXPECT_FALSE(NamesOwnFile(none, OwnFileUse::kEntry, name)) << name;
  }
  const OwnFiles shipped = ShippedOwnFiles();
  EXPECT_TRUE(
      NamesOwnFile(shipped, OwnFileUse::kEntry, "Tarvolen-Launcher.exe"));
  EXPECT_TRUE(NamesOwnFile(shipped, OwnFileUse::kEntry, "tarvolen-launcher"));
}

// The incremental mode removes the replacements' temporary files an earlier
// run left anywhere in the game folder, so no site may name one there; the
// classic mode leaves the name to the site.
TEST(OwnFilesTest, TheReplacementsTemporaryNamesAreOwnWhereRunsRemoveThem) {
  OwnFiles own = Extracting();
  own.replacement_temporaries = true;
  struct Case {
    std::string path;
    bool own;
  } cases[] = {
      {"tvl0badc0de.tmp", true},   {"data/maps/tvl1A2B.TMP", true},
      {"data\\TVLf.tmp", true},    {"tvl.tmp", false},
      {"tvl123456789.tmp", false}, {"tvlg.tmp", false},
      {"atvl1.tmp", false},        {"tvl1.tmp/readme.txt", false},
      {"tvl1.tmp.bak", false},
  };
  for (const Case& c : cases) {
    for (OwnFileUse use : {OwnFileUse::kEntry, OwnFileUse::kDelete}) {
      EXPECT_EQ(NamesOwnFile(own, use, c.path), c.own) << c.path;
      EXPECT_FALSE(NamesOwnFile(Extracting(), use, c.path)) << c.path;
    }
  }
}

// The files the launcher writes and reads back, as spelled; not the ones a
// player or a developer writes, nor anything below the top.
TEST(OwnFilesTest, WorkingFilesAreTheOnesTheLauncherWrites) {
  const std::string archive = "qar" + kHex40 + ".qar";
  struct Case {
    std::string path;
    std::string name;  // empty: no working file
  } cases[] = {
      {"tessary.bug", "tessary.bug"},
      {"./Tarvolen.LC", "Tarvolen.LC"},
      {"TMPtarvolen.lc", "TMPtarvolen.lc"},
      {"tarvolen.manifest", "tarvolen.manifest"},
      {"TMPtarvolen.manifest", "TMPtarvolen.manifest"},
      {"developer.manifest", "developer.manifest"},
      {"tarvolen.serial", "tarvolen.serial"},
      {"TMPdeveloper.serial", "TMPdeveloper.serial"},
      {"tarvolen.installed", "tarvolen.installed"},
      {"TMPtarvolen.installed", "TMPtarvolen.installed"},
      {archive, archive},
      {"TMP" + archive + ".blocks", "TMP" + archive + ".blocks"},
      {archive + ".kept", archive + ".kept"},
      {"./" + archive + ".Kept", archive + ".Kept"},
      {"qar.kept", ""},
      {"data/" + archive + ".kept", ""},
      {"tvl1A2B.tmp", "tvl1A2B.tmp"},
      {"tarvolen.cfg", ""},
      {"developer.lc", ""},
      {"alteredclient.lc", ""},
      {"TMPtarvolen.cfg", ""},
      {"data/tessary.bug", ""},
      {"data/" + archive, ""},
      {"readme.txt", ""},
      {archive + ".old", ""},
      {"TMP", ""},
  };
  for (const Case& c : cases) {
    std::string name = "(none)";
    bool working = NamesWorkingFile(c.path, &name);
    EXPECT_EQ(working, !c.name.empty()) << c.path;
    if (working) {
      EXPECT_EQ(name, c.name) << c.path;
    }
  }
}

TEST(OwnFilesTest, ReplacementTemporaryNames) {
  for (const char* name :
       {"tvl0.tmp", "tvl0123abcd.tmp", "TVL1A2B.TMP", "tvlFFFF.tmp"}) {
    EXPECT_TRUE(IsReplacementTemporaryName(name)) << name;
  }
  for (const char* name :
       {"tvl.tmp", "tvl012345678.tmp", "tvl1a2b.tm", "tvl1a2b.tmpx",
        "xtvl1.tmp", "tvl-1.tmp", "", "tvl1 .tmp"}) {
    EXPECT_FALSE(IsReplacementTemporaryName(name)) << name;
  }
}

}  // namespace
}  // namespace tarvolen
