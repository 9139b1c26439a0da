/*
 * Tests how object names follow from a file's digest and the ending of its name, first through
 * ObjectFileName alone, then through a manifest that is written, parsed and asked for paths.
 * DigestOf makes digests that differ in their first byte only, so each expected name differs in
 * its first two hex digits. Hex01 spells out the digits for first byte 1.
 */
#include "trust/object_store.h"

#include <gtest/gtest.h>

#include <string>

#include "trust/manifest.h"

namespace tarvolen {
namespace {

FileDigest DigestOf(unsigned char first, int64_t size) {
  FileDigest digest;
  digest.sha256.fill(0xab);
  digest.sha256[0] = first;
  digest.size = size;
  return digest;
}

// The lower-case hex of DigestOf(0x01, ...).
std::string Hex01() {
  std::string hex = "01";
  for (int i = 0; i < 31; ++i) hex += "ab";
  return hex;
}
const std::string kHex = Hex01();

TEST(ObjectStoreTest, ObjectNamesComeFromTheDigestAndTheKindOfFile) {
  struct Case {
    const char* name;
    std::string object;
  } cases[] = {
      {"qar0123456789abcdef0123456789abcdef01234567.qar", kHex + ".qar"},
      {"qar0123456789abcdef0123456789abcdef01234567.qar.blocks",
       kHex + ".blocks"},
      {"tarvolen.lc", ""},
      {"tarvolen.objects", ""},
      {".qar", ""},
      {".blocks", ""},
  };
  // The names that are nothing but a suffix give no object, as do names with neither ending.
  for (const Case& c : cases) {
    EXPECT_EQ(ObjectFileName(c.name, DigestOf(0x01, 5)), c.object) << c.name;
  }
}

// The store's line is a file line, so the manifest parser of launchers
// that know nothing of the store takes the manifest as it stands; the
// objects are then named after the lines' digests.
TEST(ObjectStoreTest, TheStoreLineIsOneThatEveryLauncherParses) {
  const std::string archive = "qar0123456789abcdef0123456789abcdef01234567.qar";
  Manifest written;
  written.serial = 3;
  written.expires = 4102444800;
  // Listed in ascending byte order, which ParseManifest demands: the archive's name is a prefix of
  // its index's, and "tarvolen.lc" sorts before "tarvolen.objects".
  written.files = {{archive, DigestOf(0x01, 900)},
                   {archive + ".blocks", DigestOf(0x02, 90)},
                   {"tarvolen.lc", DigestOf(0x03, 9)},
                   {kObjectStoreFile, DigestOf(0x04, 19)}};
  // An all-zero signature will do, since ParseManifest checks its syntax but not who made it.
  const std::string text =
      ManifestSignedText(written) + ManifestSignatureLine(Signature{});
  Manifest manifest;
  std::string error;
  ASSERT_TRUE(ParseManifest(text, &manifest, &error)) << error;
  EXPECT_TRUE(NamesObjectStore(manifest));
  const ManifestObjects objects(manifest);
  EXPECT_EQ(objects.ObjectPath(archive.c_str()), "objects/" + kHex + ".qar");
  std::string index_hex = kHex;
  index_hex.replace(0, 2, "02");
  EXPECT_EQ(objects.ObjectPath((archive + ".blocks").c_str()),
            "objects/" + index_hex + ".blocks");
  // Listed, but neither archive nor index; the next name has the right ending but no line. Both
  // give an empty path.
  EXPECT_EQ(objects.ObjectPath("tarvolen.lc"), "");
  EXPECT_EQ(
      objects.ObjectPath("qarffffffffffffffffffffffffffffffffffffffff.qar"),
      "");

  // Drops the last entry, the store's own line, while the archive and index lines stay: they alone
  // do not announce a store.
  written.files.pop_back();
  EXPECT_FALSE(NamesObjectStore(written));
}

}  // namespace
}  // namespace tarvolen
