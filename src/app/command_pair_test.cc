/*
 * Runs a single fetch attempt per case against a local HTTP server and checks what it leaves on
 * disk, what it reports and what it requests. Manifests are built and signed here with test keys,
 * so a case can break one link at a time: the contents, the listing, the signer or a reply. Old
 * files with contents of their own lie in the folder beforehand, which tells a kept copy from a
 * replaced one.
 */
#include "app/command_pair.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/ed25519_signer.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fakes.h"
#include "tests/support/http_test_server.h"
#include "trust/authenticity.h"
#include "trust/manifest.h"
#include "verify/file_digest.h"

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

constexpr char kOldCommandFile[] = "the command file of the last run\n";
constexpr char kOldManifest[] = "the manifest of the last run\n";
constexpr char kCommandFile[] = "server mirror1.test\n";

// A failed Finish marks the test as failed but does not end it, so the digest is still returned.
FileDigest DigestOf(const std::string& bytes) {
  FileDigester digester;
  digester.Update(bytes.data(), bytes.size());
  FileDigest digest;
  EXPECT_TRUE(digester.Finish(&digest));
  return digest;
}

// A manifest signed by `signer` listing `files` (name and contents, in
// ascending order of name).
std::string SignedManifest(
    const Ed25519Signer& signer,
    const std::vector<std::pair<std::string, std::string>>& files) {
  Manifest manifest;
  manifest.serial = 1;
  manifest.expires = kExpires;
  for (const auto& [name, contents] : files) {
    manifest.files.push_back({name, DigestOf(contents)});
  }
  // The signature covers exactly the text in front of it; its own line is appended afterwards and
  // is not part of what was signed.
  const std::string text = ManifestSignedText(manifest);
  return text + ManifestSignatureLine(signer.Sign(text));
}

// Every outcome of one attempt: the local pair is replaced only by a pair
// that verifies, and no temporary file stays.
TEST(FetchCommandPairTest, OnlyAPairThatVerifiesReplacesTheLocalPair) {
  const Ed25519Signer signer(testing::kFirstTestKeySeed);
  // Its signatures are well formed, but the judge below is given only the public key of `signer`.
  const Ed25519Signer stranger(testing::kSecondTestKeySeed);
  const std::string good =
      SignedManifest(signer, {{"tarvolen.lc", kCommandFile}});
  struct Case {
    const char* what;
    testing::Reply command_file;
    testing::Reply manifest;
    bool replaced;
    std::vector<std::string> problems;
    // One request unless a case says otherwise: when the command file fails, the attempt ends
    // before the manifest is asked for, hence the 0 in the last case.
    int manifest_requests = 1;
  } cases[] = {
      {"a pair that verifies",
       FileReply(kCommandFile),
       FileReply(good),
       true,
       {}},
      {"a command file the manifest does not vouch for",
       FileReply(std::string(kCommandFile) + "run other\n"),
       FileReply(good),
       false,
       {"Warning: downloaded file tarvolen.lc does not match "
        "tarvolen.manifest"}},
      {"a manifest without a line for it",
       FileReply(kCommandFile),
       FileReply(SignedManifest(signer, {{"qar0.qar", "x"}})),
       false,
       {"Warning: downloaded file tarvolen.lc is not listed in "
        "tarvolen.manifest"}},
      {"a manifest signed by another key",
       FileReply(kCommandFile),
       FileReply(SignedManifest(stranger, {{"tarvolen.lc", kCommandFile}})),
       false,
       {"Warning: downloaded file tarvolen.manifest is not signed by a "
        "built-in key"}},
      {"no manifest",
       FileReply(kCommandFile),
       StatusReply("HTTP/1.1 404 Not Found"),
       false,
       {}},
      {"no command file",
       StatusReply("HTTP/1.1 404 Not Found"),
       FileReply(good),
       false,
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Folder, fakes and server are made anew for each case, so files, problem lines and request
    // counts do not carry over.
    ScopedTempDir dir;
    FakeWorld world;
    FakeClock clock;
    // One day (86400 seconds) before the manifests expire, so that expiry is not what turns a pair
    // down.
    clock.utc_seconds = kExpires - 86400;
    ASSERT_TRUE(world.sockets->Startup());
    HttpTestServer server;
    server.Serve("/tarvolen.lc", c.command_file);
    server.Serve("/tarvolen.manifest", c.manifest);
    WriteFileOrDie("tarvolen.lc", kOldCommandFile);
    WriteFileOrDie("tarvolen.manifest", kOldManifest);
    const std::vector<PublicKey> keys = {signer.public_key()};
    const ManifestJudge judge{*world.files, clock, world.reporter, keys, ""};
    const FetchContext context{*world.sockets, *world.files, clock,
                               world.reporter, 2};

    EXPECT_EQ(FetchCommandPair(context, judge, server.Entry()), c.replaced);
    // Exactly one in each case, also after a 404: a single attempt does not retry.
    EXPECT_EQ(server.RequestCount("/tarvolen.lc"), 1);
    EXPECT_EQ(server.RequestCount("/tarvolen.manifest"), c.manifest_requests);
    const ProblemList& list = world.reporter.problems;
    // The whole list is compared, so an unexpected extra warning fails the case too; a 404 adds no
    // problem line.
    EXPECT_EQ(std::vector<std::string>(list.slots, list.slots + list.count),
              c.problems);
    EXPECT_EQ(ReadFileOrDie("tarvolen.lc"),
              c.replaced ? kCommandFile : kOldCommandFile);
    // Only the case that serves `good` with the matching command file replaces the pair, so `good`
    // is the one new manifest to expect.
    EXPECT_EQ(ReadFileOrDie("tarvolen.manifest"),
              c.replaced ? good : kOldManifest);
    // Holds after success, when the temporary files took the local names, and after failure, when
    // they were dropped.
    EXPECT_FALSE(FileExists("TMPtarvolen.lc"));
    EXPECT_FALSE(FileExists("TMPtarvolen.manifest"));
  }
}

}  // namespace
}  // namespace tarvolen
