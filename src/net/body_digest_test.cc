#include "net/body_digest.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/checksum.h"
#include "tests/support/fakes.h"
#include "verify/file_digest.h"

namespace tarvolen {
namespace {

using testing::FakeWorld;
using testing::ScopedTempDir;
using testing::WriteFileOrDie;

constexpr size_t kBlock = BodyDigest::kBlockSize;

// A checksummed file of `size` payload bytes (i * 7 + 3) mod 251.
std::string Archive(size_t size) {
  std::string payload(size, '\0');
  for (size_t i = 0; i < size; ++i)
    payload[i] = static_cast<char>((i * 7 + 3) % 251);
  DownloadChecksum checksum;
  checksum.Update(payload.data(), payload.size());
  char header[kChecksumHeaderSize + 1];
  checksum.Header(header);
  return header + payload;
}

// What a body given as two pieces split at `split` digests to, beside what
// the same bytes read back from a file give; `valid`: it passes its
// checksum.
void ExpectSameAsTheFile(const std::string& body, size_t split, bool valid,
                         const std::string& what) {
  BodyDigest digest(true, true);
  digest.Add(body.data(), split);
  digest.Add(body.data() + split, body.size() - split);
  digest.Finish();

  ScopedTempDir dir;
  FakeWorld world;
  WriteFileOrDie("body", body);
  EXPECT_EQ(digest.ChecksumMatches(), valid) << what << ", split at " << split;
  EXPECT_EQ(VerifyChecksumFile(*world.files, "body"), valid) << what;
  FileDigest from_file;
  ASSERT_TRUE(DigestFile(*world.files, "body", &from_file));
  ASSERT_NE(digest.Sha256(), nullptr) << what << ", split at " << split;
  EXPECT_EQ(*digest.Sha256(), from_file) << what << ", split at " << split;
}

// Every split that matters: in and right after the checksum header, at the
// helper's block edges, where the blocks are used a second time, at the end.
TEST(BodyDigestTest, EverySplitDigestsAsTheFileDoes) {
  std::string good = Archive(4 * kBlock + 1000);
  std::string bad = good;
  bad[bad.size() - 10] ^= 1;  // in the last block
  std::string bad_header = good;
  bad_header[5] ^= 1;
  const size_t splits[] = {0,
                           1,
                           kChecksumHeaderSize - 1,
                           kChecksumHeaderSize,
                           kChecksumHeaderSize + 1,
                           kBlock - 1,
                           kBlock,
                           kBlock + 1,
                           4 * kBlock,
                           4 * kBlock + 1,
                           good.size() - 1,
                           good.size()};
  for (size_t split : splits) {
    ExpectSameAsTheFile(good, split, true, "a good body");
    ExpectSameAsTheFile(bad, split, false, "a changed byte");
    ExpectSameAsTheFile(bad_header, split, false, "a changed header");
  }
  BodyDigest digest(true, false);
  digest.Add(good.data(), good.size());
  digest.Finish();
  EXPECT_TRUE(digest.ChecksumMatches());
}

// Bodies shorter than a header, or with nothing after it, given byte by
// byte as the check-size comparison receives them.
TEST(BodyDigestTest, ShortBodiesByteByByte) {
  std::string changed = Archive(3000);
  changed[2000] ^= 1;
  struct Case {
    std::string body;
    bool valid;
  } cases[] = {{"", false},           {Archive(0).substr(0, 23), false},
               {Archive(0), true},    {Archive(1), true},
               {Archive(3000), true}, {changed, false}};
  for (const Case& c : cases) {
    const std::string& body = c.body;
    BodyDigest digest(true, true);
    for (char b : body) digest.Add(&b, 1);
    digest.Finish();
    ScopedTempDir dir;
    FakeWorld world;
    WriteFileOrDie("body", body);
    EXPECT_EQ(digest.ChecksumMatches(), c.valid) << body.size() << " bytes";
    FileDigest from_file;
    ASSERT_TRUE(DigestFile(*world.files, "body", &from_file));
    ASSERT_NE(digest.Sha256(), nullptr);
    EXPECT_EQ(*digest.Sha256(), from_file) << body.size() << " bytes";
  }
}

// A fetch that ends early drops its digest with the helper still at work
// and the blocks full: the helper stops instead of holding the worker.
TEST(BodyDigestTest, ADigestDroppedUnfinishedLetsGo) {
  std::string body = Archive(8 * kBlock);
  BodyDigest digest(true, true);
  digest.Add(body.data(), body.size());
}

}  // namespace
}  // namespace tarvolen
