// Runs the built tarvolen-publish keygen, sign and check, and reads what
// they make with the launcher's own manifest code.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/archive_name.h"
#include "archive/checksum.h"
#include "archive/secure_file_writer.h"
#include "platform/files.h"
#include "publish/signing_key.h"
#include "tests/support/fakes.h"
#include "tests/support/publisher_run.h"
#include "trust/authenticity.h"
#include "trust/manifest.h"
#include "trust/utc_time.h"
#include "verify/file_digest.h"

extern char** environ;

namespace tarvolen {
namespace {

namespace fs = std::filesystem;
using testing::FakeWorld;
using testing::FileExists;
using testing::ReadFileOrDie;
using testing::ScopedTempDir;
using testing::WriteFileOrDie;

constexpr char kLater[] = "2099-01-01T00:00:00Z";
const std::string kCore = ArchiveLocalName("core");
const std::string kMaps = ArchiveLocalName("data\\maps");
const std::string kOld = ArchiveLocalName("old");
const std::string kExtra = ArchiveLocalName("extra");

using testing::Outcome;
using testing::Publish;

// A file with a valid checksum header over `payload`.
void WriteChecksummed(const std::string& path, const std::string& payload) {
  DownloadChecksum checksum;
  checksum.Update(payload.data(), payload.size());
  char header[kChecksumHeaderSize + 1];
  checksum.Header(header);
  WriteFileOrDie(path, header + payload);
}

// The archive of `update` in `site`, holding a one-byte raw entry of each of
// `names`, written by hand so that any name can be in it.
void WriteArchiveOf(const std::string& site, const std::string& update,
                    const std::vector<std::string>& names) {
  ASSERT_TRUE(testing::WriteSealedArchive(site, update,
                                          testing::HandMadePayload(names)))
      << update;
}

class ManifestCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories("keys");
    Outcome keygen = Publish({"keygen", "--out", "keys/maker"});
    ASSERT_EQ(keygen.exit_code, 0) << keygen.err;
    public_text_ = keygen.out.substr(0, 64);
    ASSERT_TRUE(publish::ParsePublicKey(public_text_, &public_key_));
  }

  // A site with the command file, the archives it names and one it does
  // not, and a file that is no archive.
  void MakeSite() {
    fs::create_directories("site");
    WriteFileOrDie("site/tarvolen.lc",
                   "server 127.0.0.1\n; a comment\nlinux-x86_64-update core\n"
                   "WIN32-X86-UPDATE data\\maps\nrun client\n");
    WriteArchiveOf("site", "core", {"core.dat"});
    WriteArchiveOf("site", "data\\maps", {"maps/harbor.map"});
    WriteChecksummed("site/" + kOld, "an update no longer named");
    WriteFileOrDie("site/notes.txt", "not signed");
  }

  Outcome Sign(const std::string& serial, const std::string& expires = kLater) {
    return Publish({"sign", "--key", "keys/maker.key", "--serial", serial,
                    "--expires", expires, "site"});
  }

  // Runs check on the site with the maker's public key and expects it to
  // report exactly `errors` (exit code 1), or none (exit code 0).
  Outcome CheckFinds(const std::vector<std::string>& errors,
                     bool incremental = false) {
    std::vector<std::string> arguments = {"check", "site", "--public-key",
                                          public_text_};
    if (incremental) arguments.push_back("--incremental");
    Outcome check = Publish(arguments);
    std::string expected_err;
    for (const std::string& error : errors) {
      expected_err += "tarvolen-publish check: " + error + "\n";
    }
    EXPECT_EQ(check.err, expected_err);
    EXPECT_EQ(check.exit_code, errors.empty() ? 0 : 1);
    return check;
  }

  // The site's manifest as the launcher reads it.
  Manifest ReadManifest(std::string* text) {
    *text = ReadFileOrDie("site/tarvolen.manifest");
    Manifest manifest;
    std::string error;
    EXPECT_TRUE(ParseManifest(*text, &manifest, &error)) << error;
    return manifest;
  }

  ScopedTempDir dir_;
  std::string public_text_;
  PublicKey public_key_{};
};

TEST_F(ManifestCommandsTest, KeygenKeepsThePrivateKeyToItsOwner) {
  // With no umask to narrow it, the mode is the one the key was created with.
  const mode_t umask_before = ::umask(0);
  Outcome keygen = Publish({"keygen", "--out", "second"});
  ::umask(umask_before);
  ASSERT_EQ(keygen.exit_code, 0) << keygen.err;
  EXPECT_EQ(keygen.err, "");
  ASSERT_EQ(keygen.out.size(), 65u);
  EXPECT_EQ(keygen.out.find_first_not_of("0123456789abcdef"), 64u);
  EXPECT_EQ(ReadFileOrDie("second.pub"), keygen.out);
  EXPECT_NE(keygen.out.substr(0, 64), public_text_);
  struct stat status;
  ASSERT_EQ(::stat("second.key", &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  publish::SigningKey key;
  std::string error;
  ASSERT_TRUE(key.Load("second.key", &error)) << error;
  EXPECT_EQ(key.public_key(), [&] {
    PublicKey printed;
    EXPECT_TRUE(publish::ParsePublicKey(keygen.out.substr(0, 64), &printed));
    return printed;
  }());

  // An existing key is never replaced, nor its public half.
  const std::string private_before = ReadFileOrDie("second.key");
  for (const char* prefix : {"second", "keys/maker"}) {
    Outcome again = Publish({"keygen", "--out", prefix});
    EXPECT_EQ(again.exit_code, 1) << prefix;
    EXPECT_EQ(again.out, "") << prefix;
    EXPECT_EQ(again.err,
              std::string("tarvolen-publish keygen: cannot create ") + prefix +
                  ".key: File exists\n");
  }
  WriteFileOrDie("third.pub", "kept\n");
  Outcome half = Publish({"keygen", "--out", "third"});
  EXPECT_EQ(half.exit_code, 1);
  EXPECT_EQ(half.err,
            "tarvolen-publish keygen: cannot create third.pub: File exists\n");
  EXPECT_FALSE(FileExists("third.key"));
  EXPECT_EQ(ReadFileOrDie("third.pub"), "kept\n");
  EXPECT_EQ(ReadFileOrDie("second.key"), private_before);

  EXPECT_EQ(Publish({"keygen"}).exit_code, 2);
}

TEST_F(ManifestCommandsTest, SignListsTheCommandFileAndEveryArchive) {
  MakeSite();
  Outcome sign = Sign("12");
  ASSERT_EQ(sign.exit_code, 0) << sign.err;
  EXPECT_EQ(sign.out, "site/tarvolen.manifest: serial 12, expires " +
                          std::string(kLater) + ", 4 files\n");
  EXPECT_EQ(sign.err, "");
  EXPECT_FALSE(FileExists("site/tarvolen.manifest.tmp"));

  std::string text;
  Manifest manifest = ReadManifest(&text);
  EXPECT_EQ(manifest.serial, 12);
  int64_t later;
  ASSERT_TRUE(ParseUtcTime(kLater, &later));
  EXPECT_EQ(manifest.expires, later);
  std::vector<std::string> names = {kCore, kMaps, kOld, "tarvolen.lc"};
  std::sort(names.begin(), names.end());
  ASSERT_EQ(manifest.files.size(), names.size());
  FakeWorld world;
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(manifest.files[i].name, names[i]);
    FileDigest digest;
    ASSERT_TRUE(
        DigestFile(*world.files, ("site/" + names[i]).c_str(), &digest));
    EXPECT_EQ(manifest.files[i].digest, digest) << names[i];
  }
  EXPECT_TRUE(ManifestSignedBy(text, manifest, {&public_key_, 1}));

  // The private key shows nowhere.
  const std::string key_file = ReadFileOrDie("keys/maker.key");
  const std::string body = key_file.substr(key_file.find('\n') + 1, 40);
  EXPECT_EQ(sign.out.find(body), std::string::npos);
  EXPECT_EQ(text.find(body), std::string::npos);

  // Signing again replaces the manifest.
  ASSERT_EQ(Sign("13").exit_code, 0);
  EXPECT_EQ(ReadManifest(&text).serial, 13);
}

TEST_F(ManifestCommandsTest, SignRefusesWhatLaunchersWouldRefuse) {
  MakeSite();
  ASSERT_EQ(Sign("7").exit_code, 0);
  const std::string signed_before = ReadFileOrDie("site/tarvolen.manifest");
  WriteFileOrDie("keys/other.key", "-----BEGIN PRIVATE KEY-----\nnope\n");
  const std::vector<std::string> no_key = {"sign",      "--serial", "8",
                                           "--expires", kLater,     "site"};
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string error;
  } cases[] = {
      {no_key, 2, "give --key, --serial and --expires"},
      {{"sign", "--key", "keys/maker.key", "--serial", "08", "--expires",
        kLater, "site"},
       2,
       "--serial takes 0 to 999999999999999999, not 08"},
      {{"sign", "--key", "keys/maker.key", "--serial", "8", "--expires",
        "2099-01-01 00:00:00", "site"},
       2,
       "--expires takes a UTC time such as 2027-01-31T00:00:00Z, not "
       "2099-01-01 00:00:00"},
      {{"sign", "--key", "keys/maker.key", "--serial", "8", "--expires",
        "2001-01-01T00:00:00Z", "site"},
       1,
       "--expires 2001-01-01T00:00:00Z is already past"},
      {{"sign", "--key", "keys/maker.key", "--serial", "6", "--expires", kLater,
        "site"},
       1,
       "the site's tarvolen.manifest has serial 7; launchers that took it "
       "refuse a lower one"},
      {{"sign", "--key", "keys/other.key", "--serial", "8", "--expires", kLater,
        "site"},
       1,
       "keys/other.key holds no Ed25519 private key"},
      {{"sign", "--key", "keys/maker.pub", "--serial", "8", "--expires", kLater,
        "site"},
       1,
       "keys/maker.pub holds no Ed25519 private key"},
      {{"sign", "--key", "keys/maker.key", "--serial", "8", "--expires", kLater,
        "nowhere"},
       1,
       "cannot read nowhere: No such file or directory"},
  };
  for (const Case& c : cases) {
    Outcome sign = Publish(c.arguments);
    EXPECT_EQ(sign.exit_code, c.exit_code) << c.error;
    EXPECT_EQ(sign.err.substr(0, sign.err.find('\n')),
              "tarvolen-publish sign: " + c.error);
    EXPECT_EQ(ReadFileOrDie("site/tarvolen.manifest"), signed_before)
        << c.error;
  }
  fs::remove("site/tarvolen.lc");
  Outcome sign = Sign("8");
  EXPECT_EQ(sign.exit_code, 1);
  EXPECT_EQ(sign.err, "tarvolen-publish sign: cannot read site/tarvolen.lc\n");
}

TEST_F(ManifestCommandsTest, SignRefusesANamedArchiveThatIsNoRegularFile) {
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
    const char* kind;
  } cases[] = {
      {"a FIFO",
       [](const std::string& path) {
         ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
       },
       "a FIFO, not a regular file"},
      {"a link to a device",
       [](const std::string& path) { fs::create_symlink("/dev/null", path); },
       "a device, not a regular file"},
      {"a folder", [](const std::string& path) { fs::create_directory(path); },
       "a folder, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("site");
    MakeSite();
    ASSERT_EQ(Sign("1").exit_code, 0);
    const std::string signed_before = ReadFileOrDie("site/tarvolen.manifest");
    for (const std::string& path :
         {"site/" + kMaps, "site/" + kCore + ".blocks"}) {
      const std::string update =
          path == "site/" + kMaps ? "data\\maps" : "core";
      const bool there = fs::exists(path);  // no index beside core
      if (there) fs::rename(path, "aside");
      c.make(path);
      Outcome sign = Sign("2");
      EXPECT_EQ(sign.exit_code, 1);
      EXPECT_EQ(sign.err, "tarvolen-publish sign: " + path + " is " + c.kind +
                              " (update " + update +
                              "), so it cannot be signed and launchers with "
                              "keys refuse the update\n");
      EXPECT_EQ(ReadFileOrDie("site/tarvolen.manifest"), signed_before);
      fs::remove_all(path);
      if (there) fs::rename("aside", path);
    }
  }
}

TEST_F(ManifestCommandsTest, SignWithASiteNamesItAfterTheExpiry) {
  MakeSite();
  Outcome sign = Publish({"sign", "--key", "keys/maker.key", "--serial", "3",
                          "--expires", kLater, "--site", "game-a.eu", "site"});
  ASSERT_EQ(sign.exit_code, 0) << sign.err;
  EXPECT_EQ(sign.out, "site/tarvolen.manifest: serial 3, expires " +
                          std::string(kLater) + ", site game-a.eu, 4 files\n");
  std::string text;
  Manifest manifest = ReadManifest(&text);
  EXPECT_EQ(manifest.site, "game-a.eu");
  EXPECT_EQ(text.find("expires " + std::string(kLater) +
                      "\nsite game-a.eu\n"
                      "file "),
            text.find("expires "));
  EXPECT_TRUE(ManifestSignedBy(text, manifest, {&public_key_, 1}));

  for (const char* bad : {"", "a b", "-x", "a/b"}) {
    Outcome refused =
        Publish({"sign", "--key", "keys/maker.key", "--serial", "4",
                 "--expires", kLater, "--site", bad, "site"});
    EXPECT_EQ(refused.exit_code, 2) << bad;
    EXPECT_EQ(refused.err.substr(0, refused.err.find('\n')),
              "tarvolen-publish sign: --site takes 1 to 255 characters of A-Z "
              "a-z 0-9 . _ -, starting with a letter or digit, not " +
                  std::string(bad));
  }
  EXPECT_EQ(ReadFileOrDie("site/tarvolen.manifest"), text);
}

// A manifest signed for a site keeps its site line: launchers built for the
// site refuse a manifest without it, so a re-sign drops or changes it only
// when told to.
TEST_F(ManifestCommandsTest, SignKeepsTheSiteLineUnlessToldOtherwise) {
  const std::string kKeepIt =
      "tarvolen-publish sign: the site's tarvolen.manifest is for site "
      "game-a, which launchers built for it require: give --site game-a "
      "(--site NAME to move the site, --no-site to drop its name)\n";
  struct Case {
    std::vector<std::string> options;  // of the re-sign
    int exit_code;
    std::string err;   // its first line
    const char* site;  // of the manifest afterwards
  } cases[] = {
      {{}, 1, kKeepIt, "game-a"},
      {{"--site", "game-a"}, 0, "", "game-a"},
      {{"--site", "game-b"}, 0, "", "game-b"},
      {{"--no-site"}, 0, "", ""},
      {{"--no-site", "--site", "game-a"},
       2,
       "tarvolen-publish sign: give --site NAME or --no-site, not both\n",
       "game-a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    fs::remove_all("site");
    MakeSite();
    ASSERT_EQ(Publish({"sign", "--key", "keys/maker.key", "--serial", "1",
                       "--expires", kLater, "--site", "game-a", "site"})
                  .exit_code,
              0);
    std::vector<std::string> arguments = {"sign",     "--key", "keys/maker.key",
                                          "--serial", "2",     "--expires",
                                          kLater};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back("site");
    Outcome sign = Publish(arguments);
    EXPECT_EQ(sign.exit_code, c.exit_code) << sign.err;
    EXPECT_EQ(sign.err.substr(0, sign.err.find('\n') + 1), c.err);
    std::string text;
    Manifest manifest = ReadManifest(&text);
    EXPECT_EQ(manifest.site, c.site);
    EXPECT_EQ(manifest.serial, c.exit_code == 0 ? 2 : 1);
  }

  // A site whose manifest names no site signs as before, and --no-site
  // changes nothing there.
  fs::remove_all("site");
  MakeSite();
  ASSERT_EQ(Sign("1").exit_code, 0);
  ASSERT_EQ(Sign("2").exit_code, 0);
  Outcome no_site = Publish({"sign", "--key", "keys/maker.key", "--serial", "3",
                             "--expires", kLater, "--no-site", "site"});
  ASSERT_EQ(no_site.exit_code, 0) << no_site.err;
  std::string text;
  EXPECT_EQ(ReadManifest(&text).site, "");
}

// check --site judges the site line as the launchers built with that
// TARVOLEN_SITE_NAME do: it passes exactly the manifests they accept.
TEST_F(ManifestCommandsTest, CheckWithASiteJudgesTheSiteLineAsLaunchersDo) {
  struct Case {
    const char* signed_for;  // --site of sign; null: none
    const char* error;       // of check --site game-a; null: none
  } cases[] = {
      {"game-a", nullptr},
      {nullptr,
       "site/tarvolen.manifest names no site, not site game-a: launchers "
       "built for site game-a refuse it (sign --site game-a)"},
      {"game-b",
       "site/tarvolen.manifest is for site game-b, not site game-a: "
       "launchers built for site game-a refuse it (sign --site game-a)"},
      {"Game-A",
       "site/tarvolen.manifest is for site Game-A, not site game-a: "
       "launchers built for site game-a refuse it (sign --site game-a)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signed_for == nullptr ? "no site" : c.signed_for);
    fs::remove_all("site");
    MakeSite();
    std::vector<std::string> sign = {"sign",     "--key", "keys/maker.key",
                                     "--serial", "1",     "--expires",
                                     kLater};
    if (c.signed_for != nullptr) {
      sign.insert(sign.end(), {"--site", c.signed_for});
    }
    sign.push_back("site");
    ASSERT_EQ(Publish(sign).exit_code, 0);

    Outcome check = Publish(
        {"check", "site", "--public-key", public_text_, "--site", "game-a"});
    EXPECT_EQ(check.err,
              c.error == nullptr
                  ? ""
                  : "tarvolen-publish check: " + std::string(c.error) + "\n");
    EXPECT_EQ(check.exit_code, c.error == nullptr ? 0 : 1);
    // Without --site any site line passes, and check names it.
    Outcome any = Publish({"check", "site", "--public-key", public_text_});
    EXPECT_EQ(any.exit_code, 0) << any.err;
    EXPECT_EQ(
        any.out.find("site/tarvolen.manifest: for site ") != std::string::npos,
        c.signed_for != nullptr)
        << any.out;

    FakeWorld world;
    ManifestJudge judge{*world.files,
                        *world.clock,
                        world.reporter,
                        {&public_key_, 1},
                        "game-a"};
    Manifest manifest;
    EXPECT_EQ(AcceptManifest(judge, "site/tarvolen.manifest", "the manifest",
                             &manifest),
              c.error == nullptr)
        << world.MainLog();
  }

  // A launcher built for a site needs the manifest.
  fs::remove("site/tarvolen.manifest");
  Outcome none = Publish({"check", "site", "--site", "game-a"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.err,
            "tarvolen-publish check: site/tarvolen.manifest is missing\n");
  Outcome bad = Publish({"check", "site", "--site", "a b"});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_EQ(bad.err.substr(0, bad.err.find('\n')),
            "tarvolen-publish check: --site takes 1 to 255 characters of A-Z "
            "a-z 0-9 . _ -, starting with a letter or digit, not a b");
}

TEST_F(ManifestCommandsTest, SignTakesTheCurrentSerialOnlyForTheSameFiles) {
  MakeSite();
  ASSERT_EQ(Sign("7", "2098-01-01T00:00:00Z").exit_code, 0);
  // A re-sign that only moves the expiry keeps the serial.
  Outcome extended = Sign("7");
  ASSERT_EQ(extended.exit_code, 0) << extended.err;
  std::string text;
  Manifest manifest = ReadManifest(&text);
  int64_t later;
  ASSERT_TRUE(ParseUtcTime(kLater, &later));
  EXPECT_EQ(manifest.expires, later);

  // Other files under the same serial would give two manifests of one
  // serial.
  WriteChecksummed("site/" + kMaps, "new maps");
  Outcome same = Sign("7");
  EXPECT_EQ(same.exit_code, 1);
  EXPECT_EQ(same.err,
            "tarvolen-publish sign: the site's tarvolen.manifest has serial 7 "
            "for other files; give a higher serial, so that no mirror can "
            "pass the older one for it\n");
  EXPECT_EQ(ReadFileOrDie("site/tarvolen.manifest"), text);
  fs::remove("site/" + kOld);
  EXPECT_EQ(Sign("7").exit_code, 1);
  ASSERT_EQ(Sign("8").exit_code, 0);
  EXPECT_EQ(ReadManifest(&text).serial, 8);
}

TEST_F(ManifestCommandsTest, CheckFindsEveryMismatch) {
  struct Case {
    const char* what;
    void (*change)();
    std::vector<std::string> errors;
    bool incremental = false;  // check --incremental
  } cases[] = {
      {"a signed site", [] {}, {}},
      {"an archive changed after signing",
       [] { WriteArchiveOf("site", "data\\maps", {"maps/bay.map"}); },
       {"site was changed after it was signed: " + kMaps +
        " does not match tarvolen.manifest; sign it again (tarvolen-publish "
        "sign, with a higher serial)"}},
      {"the command file changed after signing",
       [] {
         WriteFileOrDie("site/tarvolen.lc", "server 127.0.0.1\nrun other\n");
       },
       {"site was changed after it was signed: tarvolen.lc does not match "
        "tarvolen.manifest; sign it again (tarvolen-publish sign, with a "
        "higher serial)"}},
      {"a second release packed over the first",
       [] {
         WriteArchiveOf("site", "core", {"core.dat", "core2.dat"});
         WriteArchiveOf("site", "data\\maps", {"maps/bay.map"});
       },
       {"site was changed after it was signed: " + kCore + " and " + kMaps +
        " do not match tarvolen.manifest; sign it again (tarvolen-publish "
        "sign, with a higher serial)"}},
      {"a listed archive removed",
       [] { fs::remove("site/" + kOld); },
       {"site/" + kOld + " is listed but missing or unreadable"}},
      {"a named archive neither there nor listed",
       [] {
         std::string text = ReadFileOrDie("site/tarvolen.lc");
         WriteFileOrDie("site/tarvolen.lc", text + "update extra\n");
         ASSERT_EQ(Publish({"sign", "--key", "keys/maker.key", "--serial", "2",
                            "--expires", kLater, "site"})
                       .exit_code,
                   0);
       },
       // Only the fallback pass of Linux/arm64, with no update line of its
       // own, takes the bare keyword.
       {"update extra: " + kExtra + " is missing (Linux/arm64)"}},
      {"a named archive added after signing",
       [] {
         std::string text = ReadFileOrDie("site/tarvolen.lc");
         WriteFileOrDie("site/tarvolen.lc", text + "update extra\n");
         WriteArchiveOf("site", "extra", {"x.txt"});
       },
       {"site was changed after it was signed: tarvolen.lc does not match "
        "tarvolen.manifest, " +
        kExtra +
        " is not listed in it; sign it again (tarvolen-publish sign, with a "
        "higher serial)"}},
      {"a signed archive with a bad checksum",
       [] {
         WriteFileOrDie("site/" + kCore, std::string(24, '0') + "core");
         ASSERT_EQ(Publish({"sign", "--key", "keys/maker.key", "--serial", "2",
                            "--expires", kLater, "site"})
                       .exit_code,
                   0);
       },
       {"update core: " + kCore +
        ": the checksum does not match; the file is damaged or not an archive "
        "(Linux/x86_64)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("site");
    MakeSite();
    ASSERT_EQ(Sign("1").exit_code, 0);
    c.change();
    CheckFinds(c.errors);
  }
}

TEST_F(ManifestCommandsTest, CheckVerifiesTheSignatureWithTheKeyGiven) {
  MakeSite();
  ASSERT_EQ(Sign("1").exit_code, 0);
  Outcome unchecked = Publish({"check", "site"});
  EXPECT_EQ(unchecked.exit_code, 0) << unchecked.err;
  EXPECT_EQ(unchecked.out.substr(0, unchecked.out.find('\n')),
            "site/tarvolen.manifest: signature not checked (no --public-key)");

  std::string upper = public_text_;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(Publish({"check", "site", "--public-key", upper}).exit_code, 0);

  ASSERT_EQ(Publish({"keygen", "--out", "keys/stranger"}).exit_code, 0);
  Outcome stranger =
      Publish({"check", "site", "--public-key",
               ReadFileOrDie("keys/stranger.pub").substr(0, 64)});
  EXPECT_EQ(stranger.exit_code, 1);
  EXPECT_EQ(stranger.err,
            "tarvolen-publish check: site/tarvolen.manifest is not signed by "
            "that key\n");

  Outcome bad_key = Publish({"check", "site", "--public-key", "abc"});
  EXPECT_EQ(bad_key.exit_code, 2);
  EXPECT_EQ(bad_key.err.substr(0, bad_key.err.find('\n')),
            "tarvolen-publish check: --public-key takes 64 hex digits");
}

// Sites whose archives pass every other check, with the entries of each
// update; the update "core" is for every platform, "maps" for Windows only,
// "tools" for Linux/x86_64 only.
TEST_F(ManifestCommandsTest, CheckReportsEntriesALauncherWouldRefuse) {
  const std::string device =
      "entry name names a Windows device (CON, PRN, AUX, NUL, COM1-9, "
      "LPT1-9, CONIN$, CONOUT$): ";
  const std::string letter_case =
      "entry names differ only in letter case (one file on Windows): ";
  struct Case {
    const char* what;
    std::vector<std::string> core, maps, tools;
    std::vector<std::string> errors;
    bool incremental = false;  // check --incremental
  } cases[] = {
      {"names a launcher takes, one file named alike by several updates",
       {"readme.txt", "data/core.dat"},
       {"data\\core.dat", "maps/harbor.map"},
       {"bin/tool", "data/core.dat"},
       {}},
      {"a device name in a folder",
       {"readme.txt", "sub/aux.dat"},
       {},
       {},
       {device + "sub/aux.dat (update core)"}},
      {"device names in any case and form",
       {"NUL"},
       {"Com1.txt"},
       {"conout$"},
       {device + "NUL (update core)", device + "Com1.txt (update maps)",
        device + "conout$ (update tools)"}},
      {"a part ending in a dot or a blank",
       {"x.", "data /a"},
       {},
       {},
       {"entry name has a part ending in \".\" or \" \", which Windows "
        "drops: x. (update core)",
        "entry name has a part ending in \".\" or \" \", which Windows "
        "drops: data /a (update core)"}},
      {"a control byte and UTF-8",
       {"a\nb.txt"},
       {"\xc3\x9c"
        "bersicht.txt"},
       {},
       {"entry name has a byte outside printable ASCII: a\\x0ab.txt (update "
        "core)",
        "entry name has a byte outside printable ASCII: \\xc3\\x9c"
        "bersicht.txt (update maps)"}},
      {"the launcher's own files",
       {"Tessary.bug"},
       {"tarvolen-launcher.exe"},
       {},
       {"entry name is one of the launcher's own files: Tessary.bug (update "
        "core)",
        "entry name is one of the launcher's own files: "
        "tarvolen-launcher.exe (update maps)"}},
      {"the launcher's own files, for the incremental mode",
       {"Tessary.bug"},
       {"tarvolen-launcher.exe"},
       {"tarvolen.old.2"},
       {"entry name is one of the launcher's own files: Tessary.bug (update "
        "core)",
        "entry name is one of the launcher's own files: tarvolen.old.2 "
        "(update tools)"},
       true},
      {"two spellings of one file in one update",
       {"Readme.txt", "README.txt"},
       {},
       {},
       {letter_case + "Readme.txt (update core) and README.txt (update "
                      "core)"}},
      {"two spellings of one file in two updates",
       {"readme.txt", "Data/core.dat"},
       {"data\\Core.dat"},
       {"DATA/core.dat"},
       {letter_case + "Data/core.dat (update core) and data\\Core.dat "
                      "(update maps) (Win32/x86)",
        letter_case + "Data/core.dat (update core) and DATA/core.dat "
                      "(update tools) (Linux/x86_64)"}},
      {"two spellings in updates no launcher installs together",
       {"readme.txt"},
       {"bin/Tool"},
       {"bin/tool"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("site");
    fs::create_directories("site");
    WriteFileOrDie("site/tarvolen.lc",
                   "server 127.0.0.1\nwin32-x86-update core\n"
                   "linux-x86_64-update core\nlinux-arm64-update core\n"
                   "WIN32-x86-update maps\nlinux-x86_64-update tools\n"
                   "run client\n");
    WriteArchiveOf("site", "core", c.core);
    WriteArchiveOf("site", "maps", c.maps);
    WriteArchiveOf("site", "tools", c.tools);
    ASSERT_EQ(Sign("1").exit_code, 0);
    Outcome check = CheckFinds(c.errors, c.incremental);
    // Every file still passes the manifest's checks.
    for (const char* update : {"core", "maps", "tools"}) {
      const std::string line = "site/" + ArchiveLocalName(update) + ": OK\n";
      EXPECT_NE(check.out.find(line), std::string::npos) << check.out;
    }
  }
}

}  // namespace
}  // namespace tarvolen
