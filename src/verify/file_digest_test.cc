/*
 * Checks DigestFile against fixed SHA-256 values and exact sizes, and that a failed open leaves
 * the caller's result untouched.
 */
#include "verify/file_digest.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fakes.h"
#include "util/hex_bytes.h"

namespace tarvolen {
namespace {

using testing::FakeWorld;
using testing::ScopedTempDir;
using testing::WriteFileOrDie;

// Bytes (i * 7 + 3) mod 251: more than three 64 KiB pieces, the last short.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // 251 does not divide 65536, so the pieces differ: offset 0 holds 3, offset 65536 holds 178. A
  // piece skipped, repeated or swapped would change the digest.
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 7 + 3) % 251);
  return bytes;
}

class FileDigestTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
  FakeWorld world_;
};

// The pattern sizes sit on either side of the piece boundary: 65536 bytes fill one read exactly
// and need a second, empty one, while 200000 make three full reads and one of 3392.
TEST_F(FileDigestTest, KnownAnswers) {
  // "" and "abc" from FIPS 180-2; the patterns computed independently with
  // sha256sum.
  struct Case {
    const char* what;
    std::string bytes;
    const char* sha256;
  } cases[] = {
      {"empty", "",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"one whole piece", Pattern(65536),
       "93d1a595bb5828c088e99c53df8dca5511567b7724bc2325cf3e54d725fa069b"},
      {"several pieces", Pattern(200000),
       "d2979f63fc353288130be1837d34f088e378e76c5baa67b8a6077c950db3c286"},
  };
  for (const Case& c : cases) {
    WriteFileOrDie("file.bin", c.bytes);
    FileDigest digest;
    ASSERT_TRUE(DigestFile(*world_.files, "file.bin", &digest)) << c.what;
    EXPECT_EQ(LowerHex(digest.sha256.data(), digest.sha256.size()), c.sha256)
        << c.what;
    EXPECT_EQ(digest.size, static_cast<int64_t>(c.bytes.size())) << c.what;
  }
}

TEST_F(FileDigestTest, AMissingFileLeavesTheDigestAlone) {
  FileDigest digest;
  // Values a fresh FileDigest does not have, so a reset to the defaults would fail the comparison
  // too.
  digest.size = 99;
  digest.sha256.fill(7);
  const FileDigest before = digest;
  EXPECT_FALSE(DigestFile(*world_.files, "missing.bin", &digest));
  EXPECT_EQ(digest, before);
}

}  // namespace
}  // namespace tarvolen
