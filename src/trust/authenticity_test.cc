/*
 * Tests which signed manifests AcceptManifest takes and which line it logs for a refused one.
 * WriteSigned signs a manifest with a fixed test key and saves it as "m"; Judge runs
 * AcceptManifest on that file and folds verdict and log into one string. A test therefore sets
 * clock_ and the file first, then compares that string. The last test leaves the judge aside and
 * feeds serials straight to RecordSerial.
 */
#include "trust/authenticity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ed25519_signer.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fakes.h"
#include "trust/manifest.h"
#include "trust/serial_state.h"

namespace tarvolen {
namespace {

using testing::Ed25519Signer;
using testing::FakeWorld;
using testing::ReadFileOrDie;
using testing::ScopedTempDir;
using testing::WriteFileOrDie;

// The seed of the first test key of RFC 8032, section 7.1.
constexpr char kSeed[] =
    "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
constexpr int64_t kExpires = 1801353600;  // 2027-01-31T00:00:00Z

class AcceptManifestTest : public ::testing::Test {
 protected:
  // The signature is made over exactly the bytes written before its line, so the file verifies
  // until a test changes one of them.
  void WriteSigned(int64_t serial, const std::string& site = "") {
    Manifest manifest;
    manifest.serial = serial;
    manifest.expires = kExpires;
    manifest.site = site;
    const std::string text = ManifestSignedText(manifest);
    WriteFileOrDie("m", text + ManifestSignatureLine(signer_.Sign(text)));
  }

  // "accepted", or what was logged when the manifest "m" was refused.
  std::string Judge(const std::string& site_name = "") {
    const std::vector<PublicKey> keys = {signer_.public_key()};
    const ManifestJudge judge{*world_.files, clock_, world_.reporter, keys,
                              site_name};
    // The main log grows through all the calls of one test, so only what follows this length
    // belongs to the present call.
    const size_t before = world_.MainLog().size();
    Manifest manifest;
    bool accepted = AcceptManifest(judge, "m", "the copy", &manifest);
    const std::string problems = world_.MainLog().substr(before);
    return accepted ? "accepted" : problems;
  }

  // Declared first, so the directory exists before world_ is built and is removed only after
  // world_ is gone.
  ScopedTempDir dir_;
  FakeWorld world_;
  testing::FakeClock clock_;
  const Ed25519Signer signer_{kSeed};
};

TEST_F(AcceptManifestTest, ExpiryAndSerialBoundaries) {
  struct Case {
    const char* what;
    int64_t now;
    int64_t recorded;  // kNoSerial: no state file
    int64_t serial;
    std::string outcome;
  } cases[] = {
      {"first manifest", kExpires - 86400, kNoSerial, 0, "accepted"},
      {"in its last second", kExpires, 5, 5, "accepted"},
      {"one second late", kExpires + 1, 5, 5,
       "Warning: the copy expired at 2027-01-31T00:00:00Z\n"},
      {"a higher serial", kExpires, 5, 6, "accepted"},
      {"a lower serial", kExpires, 5, 4,
       "Warning: the copy has serial 4, lower than serial 5 accepted "
       "before\n"},
  };
  // Both limits are inclusive: a clock equal to kExpires and a serial equal to the recorded 5
  // pass, while one second more or serial 4 is refused.
  for (const Case& c : cases) {
    clock_.utc_seconds = c.now;
    // Clears the record of the case before, which a kNoSerial case would otherwise find.
    std::remove(kSerialFile);
    if (c.recorded != kNoSerial) {
      ASSERT_TRUE(WriteAcceptedSerial(*world_.files, c.recorded));
    }
    WriteSigned(c.serial);
    EXPECT_EQ(Judge(), c.outcome) << c.what;
    // Judging records nothing.
    EXPECT_EQ(ReadAcceptedSerial(*world_.files), c.recorded) << c.what;
  }
}

TEST_F(AcceptManifestTest, UnreadableMalformedAndForeignCopies) {
  clock_.utc_seconds = kExpires;
  // No "m" has been written yet, so this is the unreadable case.
  EXPECT_EQ(Judge(), "Warning: Cannot read the copy\n");
  WriteFileOrDie("m", "tarvolen-manifest 2\n");
  EXPECT_EQ(Judge(), "Warning: the copy is malformed: unknown format\n");
  WriteSigned(1);
  std::string text = ReadFileOrDie("m");
  // "serial 1" has its digit at offset 7. The text still parses, now with serial 2, so only the
  // signature can refuse it.
  text[text.find("serial 1") + 7] = '2';
  WriteFileOrDie("m", text);
  EXPECT_EQ(Judge(), "Warning: the copy is not signed by a built-in key\n");
}

TEST_F(AcceptManifestTest, ALauncherWithASiteTakesOnlyItsOwnSite) {
  clock_.utc_seconds = kExpires;
  struct Case {
    const char* manifest_site;  // "": no site line
    const char* launcher_site;  // "": built without one
    std::string outcome;
  } cases[] = {
      {"", "", "accepted"},
      {"game-a", "", "accepted"},
      {"game-a", "game-a", "accepted"},
      {"game-b", "game-a",
       "Warning: the copy is for site game-b, not site game-a\n"},
      {"Game-A", "game-a",
       "Warning: the copy is for site Game-A, not site game-a\n"},
      {"game-a.staging", "game-a",
       "Warning: the copy is for site game-a.staging, not site game-a\n"},
      {"", "game-a", "Warning: the copy names no site, not site game-a\n"},
  };
  // Sites are compared whole and by case, so neither "Game-A" nor "game-a.staging" passes for
  // "game-a"; a launcher without a site takes a manifest for any.
  for (const Case& c : cases) {
    WriteSigned(1, c.manifest_site);
    EXPECT_EQ(Judge(c.launcher_site), c.outcome)
        << c.manifest_site << " for " << c.launcher_site;
  }
  // The signature covers the site line.
  WriteSigned(1, "game-b");
  std::string text = ReadFileOrDie("m");
  // Both strings are 11 characters long. The site now matches the launcher's, which leaves the
  // signature as the reason for the refusal.
  text.replace(text.find("site game-b"), 11, "site game-a");
  WriteFileOrDie("m", text);
  EXPECT_EQ(Judge("game-a"),
            "Warning: the copy is not signed by a built-in key\n");
}

TEST_F(AcceptManifestTest, RecordSerialKeepsTheHighest) {
  Manifest manifest;
  // 7 comes after 9 to show that a lower serial neither replaces the record nor counts as a
  // problem.
  for (int64_t serial : {4, 9, 7}) {
    manifest.serial = serial;
    RecordSerial(*world_.files, world_.reporter, manifest);
  }
  EXPECT_EQ(ReadFileOrDie(kSerialFile), "9\n");
  EXPECT_EQ(world_.reporter.problems.count, 0);
}

}  // namespace
}  // namespace tarvolen
