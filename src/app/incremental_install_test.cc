#include "app/incremental_install.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fakes.h"

namespace tarvolen {
namespace {

using testing::FakeWorld;
using testing::ReadFileOrDie;
using testing::ScopedTempDir;
using testing::WriteFileOrDie;

// The tests put their own bytes under these names; nothing here compares a name with the content.
constexpr char kFirst[] = "qar1111111111111111111111111111111111111111.qar";
constexpr char kSecond[] = "qar2222222222222222222222222222222222222222.qar";

std::string Header(char fill) { return std::string(kArchiveHeaderSize, fill); }

// Entries written whole, each stored as its name's length.
std::vector<ExtractedEntry> Written(std::initializer_list<const char*> names) {
  std::vector<ExtractedEntry> entries;
  for (const char* name : names) {
    entries.push_back({name, {static_cast<int64_t>(std::strlen(name)), 0}});
  }
  return entries;
}

// Moves the modification time of `path` on by a second, its bytes as they
// were.
void Touch(const std::string& path) {
  // A whole second makes the stamp differ even when a test writes the file twice within one tick
  // of the file system's clock.
  std::filesystem::last_write_time(
      path, std::filesystem::last_write_time(path) + std::chrono::seconds(1));
}

class IncrementalInstallTest : public ::testing::Test {
 protected:
  // A local archive that begins with `header`.
  void WriteArchive(const char* local_name, const std::string& header) {
    WriteFileOrDie(local_name, header + "payload");
  }
  // The first run: both archives fetched and extracted, the first writing
  // a.txt and data/b.dat, the second c.txt.
  void InstallBoth() {
    WriteArchive(kFirst, Header('1'));
    WriteArchive(kSecond, Header('2'));
    WriteFileOrDie("a.txt", "first");
    std::filesystem::create_directory("data");
    WriteFileOrDie("data/b.dat", "second");
    WriteFileOrDie("c.txt", "third");
    IncrementalInstall run(files_);
    ASSERT_TRUE(run.Extracted(kFirst, Written({"a.txt", "data\\b.dat"})));
    ASSERT_TRUE(run.Extracted(kSecond, Written({"c.txt"})));
  }
  // Whether a run in which both archives were kept as current, with these
  // headers, leaves them unextracted.
  std::pair<bool, bool> InPlace(
      const std::string& first_header = Header('1'),
      const std::string& second_header = Header('2')) {
    IncrementalInstall run(files_);
    run.Kept(kFirst, first_header.data(), kArchiveHeaderSize);
    bool first = run.InPlace(kFirst);
    if (!first) run.Extracted(kFirst, Written({"a.txt", "data/b.dat"}));
    run.Kept(kSecond, second_header.data(), kArchiveHeaderSize);
    return {first, run.InPlace(kSecond)};
  }

  ScopedTempDir dir_;
  FakeWorld world_;
  // Bound to a member of world_, which must therefore be declared before it.
  Files& files_ = *world_.files;
};

TEST_F(IncrementalInstallTest, AnArchiveIsInPlaceOnlyAsTheRecordShowsIt) {
  struct Case {
    const char* what;
    std::function<void()> change;
    std::pair<bool, bool> in_place;
  } cases[] = {
      {"nothing changed", [] {}, {true, true}},
      {"a file of the first deleted",
       [] { std::filesystem::remove("data/b.dat"); },
       {false, false}},
      {"a file of the first truncated",
       [] { std::filesystem::resize_file("a.txt", 2); },
       {false, false}},
      {"a file of the first edited, its size the same",
       [] {
         // "FIRST" has the five bytes of "first", so only the modification time can give the edit
         // away.
         WriteFileOrDie("a.txt", "FIRST");
         Touch("a.txt");
       },
       {false, false}},
      {"a file of the second touched", [] { Touch("c.txt"); }, {true, false}},
      {"a file of the second made a folder",
       [] {
         std::filesystem::remove("c.txt");
         std::filesystem::create_directory("c.txt");
       },
       {true, false}},
      {"the record deleted",
       [] { std::filesystem::remove(kInstalledFile); },
       {false, false}},
      {"the record damaged",
       [] {
         // The text ends in "end\n"; two characters less leave "en" without a line end, and the
         // parser then drops the whole record, not just its last line.
         std::string text = ReadFileOrDie(kInstalledFile);
         WriteFileOrDie(kInstalledFile, text.substr(0, text.size() - 2));
       },
       {false, false}},
  };
  for (const Case& c : cases) {
    // One case leaves a folder under this name, which would stand in the way of the file
    // InstallBoth writes.
    std::filesystem::remove_all("c.txt");
    InstallBoth();
    c.change();
    EXPECT_EQ(InPlace(), c.in_place) << c.what;
  }
}

TEST_F(IncrementalInstallTest, AnArchiveWithAnotherHeaderOrNotKeptIsExtracted) {
  InstallBoth();
  EXPECT_EQ(InPlace(Header('1'), Header('x')), std::make_pair(true, false));
  InstallBoth();
  // The second archive's own header matches; it is refused because the first was extracted before
  // it.
  EXPECT_EQ(InPlace(Header('x'), Header('2')), std::make_pair(false, false));
  // The call above extracted only the first archive and so left a record without the second.
  InstallBoth();
  IncrementalInstall downloaded(files_);  // the first was not kept
  EXPECT_FALSE(downloaded.InPlace(kFirst));
}

TEST_F(IncrementalInstallTest, ALocalArchiveIsKnownVerifiedAsRecorded) {
  InstallBoth();
  IncrementalInstall run(files_);
  EXPECT_TRUE(run.KnownVerified(kFirst, Header('1').data(), 24));
  EXPECT_FALSE(run.KnownVerified(kFirst, Header('2').data(), 24));
  // The 23 bytes agree with the recorded header as far as they go, but a check of any other length
  // than the header's is refused.
  EXPECT_FALSE(run.KnownVerified(kFirst, Header('1').data(), 23));
  EXPECT_FALSE(
      run.KnownVerified("qar3333333333333333333333333333333333333333.qar",
                        Header('1').data(), 24));
  // The same run object changes its answer, as the archive is stamped anew at each call while the
  // record stays as read.
  Touch(kFirst);
  EXPECT_FALSE(run.KnownVerified(kFirst, Header('1').data(), 24));
  EXPECT_TRUE(run.KnownVerified(kSecond, Header('2').data(), 24));
  // The header is the same, but six more bytes make the archive 37 bytes long instead of 31, so
  // its stamp differs.
  WriteArchive(kSecond, Header('2') + "longer");
  EXPECT_FALSE(run.KnownVerified(kSecond, Header('2').data(), 24));
}

// A manifest listing kFirst with `first` and, when given, kSecond.
Manifest ManifestOf(const FileDigest& first,
                    const std::optional<FileDigest>& second = std::nullopt) {
  Manifest manifest;
  manifest.files.push_back({kFirst, first});
  if (second) manifest.files.push_back({kSecond, *second});
  return manifest;
}

FileDigest DigestOf(unsigned char fill, int64_t size) {
  FileDigest digest;
  digest.sha256.fill(fill);
  digest.size = size;
  return digest;
}

// With a manifest, a recorded archive is known verified only when the
// record holds the SHA-256 and size of the manifest's line for it;
// otherwise FetchFile checks it as the classic mode does. Without one, the
// digest is not looked at.
TEST_F(IncrementalInstallTest, AKeyedRunKnowsAnArchiveVerifiedByItsDigest) {
  const FileDigest recorded = DigestOf(0xab, 31);
  const Manifest installed_with = ManifestOf(recorded, DigestOf(0xcd, 31));
  const Manifest same = installed_with;
  const Manifest other_sha256 = ManifestOf(DigestOf(0xac, 31));
  const Manifest other_size = ManifestOf(DigestOf(0xab, 32));
  Manifest no_line;
  no_line.files.push_back({kSecond, DigestOf(0xcd, 31)});
  struct Case {
    const char* what;
    const Manifest* installed_with;  // null: installed without keys
    const Manifest* run_with;
    bool known;
  } cases[] = {
      {"the same digest", &installed_with, &same, true},
      {"another SHA-256", &installed_with, &other_sha256, false},
      {"another size", &installed_with, &other_size, false},
      {"no line for it", &installed_with, &no_line, false},
      {"recorded without a digest", nullptr, &same, false},
      {"a run without keys", &installed_with, nullptr, true},
      {"both without keys", nullptr, nullptr, true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(kInstalledFile);
    WriteArchive(kFirst, Header('1'));
    {
      IncrementalInstall first_run(files_, c.installed_with);
      ASSERT_TRUE(first_run.Extracted(kFirst, Written({}))) << c.what;
    }
    IncrementalInstall run(files_, c.run_with);
    EXPECT_EQ(run.KnownVerified(kFirst, Header('1').data(), 24), c.known)
        << c.what;
  }
}

// The record holds the digest of the manifest an archive was extracted or
// kept under, none without keys.
TEST_F(IncrementalInstallTest, TheRecordHoldsTheDigestOfTheRunsManifest) {
  const FileDigest old_first = DigestOf(0x01, 31);
  const FileDigest new_first = DigestOf(0x02, 31);
  const FileDigest second = DigestOf(0x03, 31);
  InstallBoth();
  EXPECT_EQ(ReadInstalledRecord(files_)[0].digest, std::nullopt);
  const Manifest old_manifest = ManifestOf(old_first, second);
  {
    IncrementalInstall run(files_, &old_manifest);
    ASSERT_TRUE(run.Extracted(kFirst, Written({"a.txt"})));
    ASSERT_TRUE(run.Extracted(kSecond, Written({"c.txt"})));
  }
  InstalledRecord record = ReadInstalledRecord(files_);
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(record[0].digest, old_first);
  EXPECT_EQ(record[1].digest, second);
  // Kept under another manifest (checked against it, as it was not known
  // verified): the carried-over record takes that manifest's digest.
  const Manifest new_manifest = ManifestOf(new_first, second);
  {
    IncrementalInstall run(files_, &new_manifest);
    EXPECT_FALSE(run.KnownVerified(kFirst, Header('1').data(), 24));
    run.Kept(kFirst, Header('1').data(), kArchiveHeaderSize);
    ASSERT_TRUE(run.InPlace(kFirst));
    ASSERT_TRUE(run.Extracted(kSecond, Written({"c.txt"})));
  }
  record = ReadInstalledRecord(files_);
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(record[0].digest, new_first);
  EXPECT_EQ(record[1].digest, second);
}

TEST_F(IncrementalInstallTest, AFileALaterArchiveWroteOverStaysInPlace) {
  WriteArchive(kFirst, Header('1'));
  WriteArchive(kSecond, Header('2'));
  {
    IncrementalInstall run(files_);
    WriteFileOrDie("shared.txt", "first's");
    ASSERT_TRUE(run.Extracted(kFirst, Written({"shared.txt"})));
    WriteFileOrDie("shared.txt", "the second's");
    Touch("shared.txt");
    ASSERT_TRUE(run.Extracted(kSecond, Written({".\\shared.txt"})));
  }
  IncrementalInstall run(files_);
  run.Kept(kFirst, Header('1').data(), kArchiveHeaderSize);
  run.Kept(kSecond, Header('2').data(), kArchiveHeaderSize);
  EXPECT_TRUE(run.InPlace(kFirst));
  EXPECT_TRUE(run.InPlace(kSecond));
}

TEST_F(IncrementalInstallTest, TheRecordFollowsTheListUpToTheLastExtraction) {
  InstallBoth();
  {
    IncrementalInstall run(files_);
    run.Kept(kFirst, Header('1').data(), kArchiveHeaderSize);
    ASSERT_TRUE(run.InPlace(kFirst));
    WriteFileOrDie("c.txt", "changed");
    ASSERT_TRUE(run.Extracted(kSecond, Written({"c.txt"})));
  }
  InstalledRecord record = ReadInstalledRecord(files_);
  ASSERT_EQ(record.size(), 2u);
  EXPECT_EQ(record[0].local_name, kFirst);
  EXPECT_EQ(record[0].header, Header('1'));
  ASSERT_EQ(record[0].files.size(), 2u);
  EXPECT_EQ(record[0].files[1].name, "data\\b.dat");
  EXPECT_EQ(record[1].local_name, kSecond);
  ASSERT_EQ(record[1].files.size(), 1u);
  EXPECT_EQ(record[1].files[0].stamp.size, 7);
  FileStamp archive;
  ASSERT_TRUE(files_.Stat(kSecond, &archive));
  EXPECT_EQ(record[1].stamp, archive);
}

TEST_F(IncrementalInstallTest, AnArchiveWhoseFileCannotBeStampedIsLeftOut) {
  WriteArchive(kFirst, Header('1'));
  IncrementalInstall run(files_);
  ASSERT_TRUE(run.Extracted(kFirst, Written({"never-written.txt"})));
  EXPECT_TRUE(ReadInstalledRecord(files_).empty());
}

// The record of the first archive, extracted with a.txt stored as
// {10, 0xa} and data/b.dat as {20, 0xb}.
void InstallStored(Files& files) {
  WriteFileOrDie(kFirst, Header('1') + "payload");
  WriteFileOrDie("a.txt", "first");
  std::filesystem::create_directories("data");
  WriteFileOrDie("data/b.dat", "second");
  IncrementalInstall run(files);
  ASSERT_TRUE(
      run.Extracted(kFirst, {{"a.txt", {10, 0xa}}, {"data/b.dat", {20, 0xb}}}));
}

// A changed archive's entry is written unless its stored form and its file
// are as the record has them.
TEST_F(IncrementalInstallTest, AChangedArchiveWritesTheEntriesThatChanged) {
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* name;
    StoredEntry stored;
    bool written;
  } cases[] = {
      {"the same entry", [] {}, "a.txt", {10, 0xa}, false},
      {"its stored bytes changed, their length the same",
       [] {},
       "a.txt",
       {10, 0xaa},
       true},
      {"its stored length changed", [] {}, "a.txt", {11, 0xa}, true},
      {"its file edited by the player, its size the same",
       [] {
         WriteFileOrDie("a.txt", "FIRST");
         Touch("a.txt");
       },
       "a.txt",
       {10, 0xa},
       true},
      {"its file deleted",
       [] { std::filesystem::remove("a.txt"); },
       "a.txt",
       {10, 0xa},
       true},
      {"a new entry",
       [] { WriteFileOrDie("new.txt", "new"); },
       "new.txt",
       {10, 0xa},
       true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(kInstalledFile);
    InstallStored(files_);
    c.change();
    WriteFileOrDie(kFirst, Header('9') + "patched");  // fetched anew
    IncrementalInstall run(files_);
    const InstalledArchive* recorded = run.ChangedSince(kFirst);
    ASSERT_NE(recorded, nullptr) << c.what;
    ArchiveEntries entries(files_, recorded);
    EXPECT_EQ(entries.MustWrite(c.name, c.stored), c.written) << c.what;
    if (c.written) {
      WriteFileOrDie(c.name, "written");
      entries.EntryWritten(c.name, c.stored);
    }
    // The entry the archive lost is gone from the record; its file stays.
    ASSERT_TRUE(run.Extracted(kFirst, entries.entries())) << c.what;
    const InstalledRecord record = ReadInstalledRecord(files_);
    ASSERT_EQ(record.size(), 1u) << c.what;
    ASSERT_EQ(record[0].files.size(), 1u) << c.what;
    EXPECT_EQ(record[0].files[0].name, c.name) << c.what;
    EXPECT_EQ(record[0].files[0].stored, c.stored) << c.what;
    EXPECT_EQ(record[0].header, Header('9')) << c.what;
    EXPECT_EQ(ReadFileOrDie("data/b.dat"), "second") << c.what;
  }
}

// An archive that names one file twice writes the second entry once the
// first was written, whatever the record says of it.
TEST_F(IncrementalInstallTest, AFileWrittenInTheExtractionIsWrittenAgain) {
  InstallStored(files_);
  WriteFileOrDie(kFirst, Header('9') + "patched");
  IncrementalInstall run(files_);
  ArchiveEntries entries(files_, run.ChangedSince(kFirst));
  ASSERT_TRUE(entries.MustWrite("./A.TXT", {1, 1}));
  entries.EntryWritten("./A.TXT", {1, 1});
  EXPECT_TRUE(entries.MustWrite("a.txt", {10, 0xa}));
  EXPECT_FALSE(entries.MustWrite("data/b.dat", {20, 0xb}));
}

// Only a changed archive that comes before any extraction of the run is
// extracted against its record: a repair (the local copy kept as current
// with the recorded header), every later archive and an archive not in the
// record write every entry.
TEST_F(IncrementalInstallTest, OnlyAChangedArchiveIsExtractedAgainstItsRecord) {
  InstallBoth();
  {
    IncrementalInstall repair(files_);
    repair.Kept(kFirst, Header('1').data(), kArchiveHeaderSize);
    EXPECT_EQ(repair.ChangedSince(kFirst), nullptr);
    repair.Kept(kSecond, Header('x').data(), kArchiveHeaderSize);
    EXPECT_NE(repair.ChangedSince(kSecond), nullptr);
  }
  InstallBoth();
  IncrementalInstall run(files_);
  const InstalledArchive* first = run.ChangedSince(kFirst);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->local_name, kFirst);
  EXPECT_EQ(run.ChangedSince("qar3333333333333333333333333333333333333333.qar"),
            nullptr);
  ASSERT_TRUE(run.Extracted(kFirst, Written({"a.txt"})));
  EXPECT_EQ(run.ChangedSince(kSecond), nullptr);
}

TEST_F(IncrementalInstallTest,
       ArchiveEntriesNamesEachEntryOnceInTheOrderFirstMet) {
  ArchiveEntries written(files_, nullptr);
  for (const char* name : {"b", "a", "b", "c/d", "a"}) {
    EXPECT_TRUE(written.MustWrite(name, {}));
    written.EntryWritten(name, {static_cast<int64_t>(std::strlen(name)), 0});
  }
  std::vector<std::string> names;
  for (const ExtractedEntry& entry : written.entries()) {
    names.push_back(entry.name);
    EXPECT_TRUE(entry.written);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "c/d"}));
}

}  // namespace
}  // namespace tarvolen
