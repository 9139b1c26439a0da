/*
 * Runs FetchStagingManifest against two local HTTP servers, one table row per situation, with
 * manifests signed on the spot by test keys. Each row sets the files found in the folder and the
 * two replies, then the checks compare the result, the staging files, the main site's files, the
 * log and the number of requests. Both the replies and the files before the call decide what is
 * expected.
 */
#include "app/staging_manifest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "net/server_list.h"
#include "tests/support/ed25519_signer.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fakes.h"
#include "tests/support/http_test_server.h"
#include "trust/authenticity.h"
#include "trust/manifest.h"
#include "trust/serial_state.h"

namespace tarvolen {
namespace {

using testing::Ed25519Signer;
using testing::FakeClock;
using testing::FakeWorld;
using testing::FileExists;
using testing::FileReply;
using testing::HttpTestServer;
using testing::ReadFileOrDie;
using testing::ScopedTempDir;
using testing::StatusReply;
using testing::WriteFileOrDie;

constexpr int64_t kExpires = 1801353600;  // 2027-01-31T00:00:00Z
constexpr char kSite[] = "game-a";
constexpr char kMainManifest[] = "the main site's manifest\n";
constexpr char kMainSerial[] = "9\n";
constexpr char kNone[] = "";  // no such file

// A manifest of no files with `serial`, signed by `signer` for `site`.
std::string Signed(const Ed25519Signer& signer, int64_t serial,
                   const std::string& site = kSite) {
  // The signature is made over the very text it is appended to, so another serial or site gives a
  // manifest that is validly signed but differs in content. That lets a row fail on its site or
  // serial alone.
  Manifest manifest;
  manifest.serial = serial;
  manifest.expires = kExpires;
  manifest.site = site;
  const std::string text = ManifestSignedText(manifest);
  return text + ManifestSignatureLine(signer.Sign(text));
}

// Empty contents stand for a missing file; removing a path that does not exist is no error, so a
// row can ask for that in a fresh folder.
void WriteOrRemove(const char* path, const std::string& contents) {
  if (contents.empty()) {
    std::filesystem::remove(path);
  } else {
    WriteFileOrDie(path, contents);
  }
}

// The counterpart of WriteOrRemove: a missing file reads as kNone, so one string comparison covers
// both "unchanged" and "still absent".
std::string ReadOrNone(const char* path) {
  return FileExists(path) ? ReadFileOrDie(path) : kNone;
}

// Two staging servers under "/staging/", the second tried first: only a
// manifest this run fetched and the judge accepts is taken; it lands in
// the staging copy and raises the staging state only, whatever the main
// site's files say.
TEST(FetchStagingManifestTest, OnlyAFetchedManifestThatIsAcceptedIsTaken) {
  const Ed25519Signer signer(testing::kFirstTestKeySeed);
  const Ed25519Signer stranger(testing::kSecondTestKeySeed);
  const std::string good = Signed(signer, 3);
  const testing::Reply missing = StatusReply("HTTP/1.1 404 Not Found");
  struct Case {
    const char* what;
    testing::Reply first;   // tried first
    testing::Reply second;  // tried next
    std::string recorded;   // the staging state before
    std::string kept;       // the staging copy before
    std::optional<int64_t> taken;
    std::string copy_after;
    std::string recorded_after;
    std::string logged;
    // With two failing servers each round asks both, so the second one sees 7 requests. It sees 0
    // when the first reply is accepted, and 1 when only the first is refused.
    int second_requests = 7;  // each of the 7 rounds when all fail
  } cases[] = {
      {"below the main serial, no staging serial yet", FileReply(good),
       FileReply(good), kNone, "an earlier copy\n", 3, good, "3\n",
       "Downloading staging tarvolen.manifest from 127.0.0.1\n", 0},
      {"the first signed by another key", FileReply(Signed(stranger, 3)),
       FileReply(good), "3\n", kNone, 3, good, "3\n",
       "Warning: downloaded staging tarvolen.manifest is not signed by a "
       "built-in key\n",
       1},
      {"lower than the staging serial", FileReply(good), FileReply(good), "4\n",
       kNone, std::nullopt, kNone, "4\n",
       "Warning: downloaded staging tarvolen.manifest has serial 3, lower "
       "than serial 4 accepted before\n"},
      {"signed for another site", FileReply(Signed(signer, 3, "game-b")),
       missing, kNone, kNone, std::nullopt, kNone, kNone,
       "Warning: downloaded staging tarvolen.manifest is for site game-b, not "
       "site game-a\n"},
      {"over the size cap", FileReply(std::string(kManifestMaxSize + 1, '\n')),
       missing, kNone, kNone, std::nullopt, kNone, kNone,
       "Warning: downloaded staging tarvolen.manifest is larger than 1048576 "
       "bytes\n"},
      {"none served, a good copy of an earlier run", missing, missing, "3\n",
       good, std::nullopt, good, "3\n",
       "Warning: Could not download staging tarvolen.manifest, giving "
       "up...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    FakeWorld world;
    FakeClock clock;
    // One day (86400 seconds) before the manifests expire, so expiry is never the reason for a
    // refusal.
    clock.utc_seconds = kExpires - 86400;
    ASSERT_TRUE(world.sockets->Startup());
    HttpTestServer first;
    HttpTestServer second;
    first.Serve("/staging/tarvolen.manifest", c.first);
    second.Serve("/staging/tarvolen.manifest", c.second);
    ServerList servers;
    // The entries are swapped on purpose: the server tried first goes in slot 1, which the
    // expected count of 0 in the first row depends on.
    servers.entries[0] = second.Entry("/staging/");
    servers.entries[1] = first.Entry("/staging/");
    servers.count = 2;
    // The main serial 9 is above the staging serial 3, so a judge that looked at the main state
    // would refuse the good manifest.
    WriteFileOrDie(kManifestFile, kMainManifest);
    WriteFileOrDie(kSerialFile, kMainSerial);
    WriteOrRemove(kStagingSerialFile, c.recorded);
    WriteOrRemove(kStagingManifestFile, c.kept);
    const std::vector<PublicKey> keys = {signer.public_key()};
    const ManifestJudge judge{*world.files, clock, world.reporter,
                              keys,         kSite, kStagingSerialState};
    const FetchContext context{*world.sockets, *world.files, clock,
                               world.reporter, 2};

    const std::optional<Manifest> taken =
        FetchStagingManifest(context, judge, servers);

    // Must be an ASSERT, since the next lines read `c.taken`; a failure here ends the whole test,
    // not just this row.
    ASSERT_EQ(taken.has_value(), c.taken.has_value());
    if (taken) {
      EXPECT_EQ(taken->serial, *c.taken);
    }
    EXPECT_EQ(ReadOrNone(kStagingManifestFile), c.copy_after);
    EXPECT_EQ(ReadOrNone(kStagingSerialFile), c.recorded_after);
    EXPECT_EQ(ReadFileOrDie(kManifestFile), kMainManifest);
    EXPECT_EQ(ReadFileOrDie(kSerialFile), kMainSerial);
    // No temporary file may remain, whether the download was taken or refused.
    EXPECT_FALSE(FileExists("TMPtarvolen.manifest"));
    EXPECT_FALSE(FileExists(kStagingSerialTemporaryFile));
    const std::string log = world.MainLog();
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    EXPECT_EQ(second.RequestCount("/staging/tarvolen.manifest"),
              c.second_requests);
  }
}

}  // namespace
}  // namespace tarvolen
