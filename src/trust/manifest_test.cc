/*
 * Checks that manifest text and the Manifest struct turn into each other exactly, that malformed
 * text is refused with the right reason, and that a signature binds the signed bytes. The shared
 * constants form one valid manifest of a head, two file lines and a signature line, and the tests
 * parse it whole, splice lines in or swap one piece for a broken one. Parsing and checking the
 * signature are separate steps, so the parsing tests get by with a made-up signature. The last
 * test signs with real keys and runs both steps in order, since the second needs what the first
 * filled in.
 */
#include "trust/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ed25519_signer.h"

namespace tarvolen {
namespace {

using testing::Ed25519Signer;

// Seeds of the first two test keys of RFC 8032, section 7.1.
constexpr char kFirstSeed[] =
    "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
constexpr char kSecondSeed[] =
    "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";

const std::string kHashA(64, 'a');
// Bytes that differ from one another, so that swapped digits or a shifted start would show: the
// first byte decodes to 0x01 and the last to 0xef.
const std::string kHashB =
    "0123456789abcdef0123456789abcdef"
    "0123456789abcdef0123456789abcdef";
// Sorts before "tarvolen.lc" because 'q' is less than 't'; kFiles relies on this to list its names
// in ascending order.
const std::string kArchive = "qar" + std::string(40, '3') + ".qar";
// Well formed but made by no key, which is enough wherever only ParseManifest runs.
const std::string kSignature(128, 'e');

const std::string kHead =
    "tarvolen-manifest 1\n"
    "serial 7\n"
    "expires 2027-01-31T00:00:00Z\n";
const std::string kFiles = "file " + kHashA + " 1048576 " + kArchive + "\n" +
                           "file " + kHashB + " 0 tarvolen.lc\n";
const std::string kSignatureLine = "signature " + kSignature + "\n";

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Folds the result and the reason into one string. A text that is wrongly taken gives "accepted",
// which matches none of the expected reasons and so fails the comparison.
std::string ParseError(const std::string& text) {
  Manifest manifest;
  std::string error;
  if (ParseManifest(text, &manifest, &error)) return "accepted";
  return error;
}

TEST(ParseManifestTest, ReadsEveryField) {
  const std::string text = kHead + kFiles + kSignatureLine;
  Manifest manifest;
  std::string error;
  ASSERT_TRUE(ParseManifest(text, &manifest, &error)) << error;
  EXPECT_EQ(manifest.serial, 7);
  EXPECT_EQ(manifest.expires, 1801353600);  // date -u -d 2027-01-31 +%s
  ASSERT_EQ(manifest.files.size(), 2u);
  EXPECT_EQ(manifest.files[0].name, kArchive);
  EXPECT_EQ(manifest.files[0].digest.size, 1048576);
  EXPECT_EQ(manifest.files[0].digest.sha256[0], 0xaa);
  EXPECT_EQ(manifest.files[1].name, "tarvolen.lc");
  EXPECT_EQ(manifest.files[1].digest.size, 0);
  EXPECT_EQ(manifest.files[1].digest.sha256[0], 0x01);
  EXPECT_EQ(manifest.files[1].digest.sha256[31], 0xef);
  // The last of the 64 bytes, which shows that the signature was decoded to its end.
  EXPECT_EQ(manifest.signature[63], 0xee);
  // The count stops just before the signature line, since a signature cannot cover itself.
  EXPECT_EQ(manifest.signed_size, kHead.size() + kFiles.size());
  // Find points into `files` rather than at a copy, so the addresses are compared; the pointer
  // holds only as long as the vector is not changed.
  EXPECT_EQ(manifest.Find("tarvolen.lc"), &manifest.files[1]);
  EXPECT_EQ(manifest.Find("TARVOLEN.LC"), nullptr);

  EXPECT_EQ(manifest.site, "");

  // No file lines at all is a manifest too, of nothing.
  EXPECT_EQ(ParseError(kHead + kSignatureLine), "accepted");
}

TEST(ParseManifestTest, ReadsTheSiteLineAfterTheExpiry) {
  const std::string site = "site Tarvolen-staging_2.eu\n";
  const std::string text = kHead + site + kFiles + kSignatureLine;
  Manifest manifest;
  std::string error;
  ASSERT_TRUE(ParseManifest(text, &manifest, &error)) << error;
  EXPECT_EQ(manifest.site, "Tarvolen-staging_2.eu");
  EXPECT_EQ(manifest.files.size(), 2u);
  // The site line stands before the signature line and so counts among the signed bytes.
  EXPECT_EQ(manifest.signed_size, kHead.size() + site.size() + kFiles.size());
  EXPECT_EQ(ManifestSignedText(manifest), kHead + site + kFiles);
}

// Each case breaks one rule and expects the exact reason with its line number. Many texts end
// right after the broken line: the parser reports the first fault it meets, so the missing rest
// does not matter.
TEST(ParseManifestTest, RefusesHostileText) {
  // A file line up to its name, 72 bytes with the closing space. A name of 256 characters
  // therefore gives a line of 328, well under 1024, and is refused for the name and not for the
  // line's length.
  const std::string file_a = "file " + kHashA + " 1 ";
  const std::string base = kHead + kFiles;
  struct Case {
    const char* what;
    // Texts with a NUL byte are built with an explicit length, 21 or 4, because a string made from
    // a plain literal would end at the NUL and test something else.
    std::string text;
    // The serial of 19 digits would still fit in an int64_t, so its error comes from the limit on
    // digits and not from an overflow.
    std::string error;
  } cases[] = {
      {"empty", "", "empty"},
      {"over the size cap", base + std::string(1 << 20, 'x'),
       "larger than 1048576 bytes"},
      {"another format", "tarvolen-manifest 2\n" + base.substr(20),
       "unknown format"},
      {"format in capitals", "TARVOLEN-MANIFEST 1\n", "unknown format"},
      {"carriage returns", "tarvolen-manifest 1\r\n", "unknown format"},
      {"a NUL byte", std::string("tarvolen-manifest 1\0\n", 21),
       "unknown format"},
      {"an HTML page", "<html>\n", "unknown format"},
      {"no last line end", base + "signature " + kSignature,
       "line 6: no line end"},
      {"a long line", kHead + file_a + std::string(1100, 'n') + "\n",
       "line 4: longer than 1024 bytes"},
      {"negative serial", "tarvolen-manifest 1\nserial -1\n",
       "line 2: bad serial line"},
      {"leading zero", "tarvolen-manifest 1\nserial 07\n",
       "line 2: bad serial line"},
      {"19 digits", "tarvolen-manifest 1\nserial 1234567890123456789\n",
       "line 2: bad serial line"},
      {"two spaces", "tarvolen-manifest 1\nserial  7\n",
       "line 2: bad serial line"},
      {"trailing space", "tarvolen-manifest 1\nserial 7 \n",
       "line 2: bad serial line"},
      {"signature first", "tarvolen-manifest 1\n" + kSignatureLine,
       "line 2: bad serial line"},
      {"no such day",
       "tarvolen-manifest 1\nserial 7\nexpires 2027-02-29T00:00:00Z\n",
       "line 3: bad expires line"},
      {"local time",
       "tarvolen-manifest 1\nserial 7\nexpires 2027-01-31T00:00:00\n",
       "line 3: bad expires line"},
      {"upper-case hash", kHead + "file " + std::string(64, 'A') + " 1 a\n",
       "line 4: bad file line"},
      {"short hash", kHead + "file " + std::string(63, 'a') + " 1 a\n",
       "line 4: bad file line"},
      {"size with a sign", kHead + "file " + kHashA + " +1 a\n",
       "line 4: bad file line"},
      {"size of 19 digits",
       kHead + "file " + kHashA + " 1000000000000000000 a\n",
       "line 4: bad file line"},
      {"no name", kHead + file_a + "\n", "line 4: bad file line"},
      {"name leading out", kHead + file_a + "../tarvolen.lc\n",
       "line 4: bad file line"},
      {"name in a folder", kHead + file_a + "data/x\n",
       "line 4: bad file line"},
      {"name with a space", kHead + file_a + "a b\n", "line 4: bad file line"},
      {"hidden name", kHead + file_a + ".lc\n", "line 4: bad file line"},
      {"name with a NUL", kHead + file_a + std::string("a\0b\n", 4),
       "line 4: bad file line"},
      {"name of 256 characters", kHead + file_a + std::string(256, 'n') + "\n",
       "line 4: bad file line"},
      {"tab for a space", kHead + "file\t" + kHashA + " 1 a\n",
       "line 4: bad file line"},
      {"empty line", kHead + "\n", "line 4: bad file line"},
      {"unknown line", kHead + "comment hello\n", "line 4: bad file line"},
      {"names out of order",
       kHead + file_a + "tarvolen.lc\n" + file_a + kArchive + "\n",
       "line 5: file names out of order"},
      {"a name twice", kHead + file_a + "a\n" + file_a + "a\n",
       "line 5: file names out of order"},
      {"no signature", base, "no signature line"},
      {"short signature", base + "signature " + kSignature.substr(1) + "\n",
       "line 6: bad signature line"},
      {"upper-case signature",
       base + "signature " + std::string(128, 'E') + "\n",
       "line 6: bad signature line"},
      {"a line after the signature", base + kSignatureLine + "file x\n",
       "line 7: text after the signature line"},
      {"two signatures", base + kSignatureLine + kSignatureLine,
       "line 7: text after the signature line"},
      {"an empty site", kHead + "site \n" + kSignatureLine,
       "line 4: bad site line"},
      {"a site with a space", kHead + "site a b\n" + kSignatureLine,
       "line 4: bad site line"},
      {"a site leading with a dot", kHead + "site .a\n" + kSignatureLine,
       "line 4: bad site line"},
      {"a site after a file line", kHead + kFiles + "site a\n" + kSignatureLine,
       "line 6: bad file line"},
      {"two site lines", kHead + "site a\nsite a\n" + kSignatureLine,
       "line 5: bad file line"},
      {"a site before the expiry",
       "tarvolen-manifest 1\nserial 7\nsite a\n", "line 3: bad expires line"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseError(c.text), c.error) << c.what;
  }
}

TEST(ManifestTest, WritesTheTextItReads) {
  Manifest manifest;
  manifest.serial = 42;
  manifest.expires = 1801353600;
  ManifestFile lc{"tarvolen.lc", {}};
  lc.digest.sha256.fill(0x5a);
  lc.digest.size = 1234;
  manifest.files = {lc};
  Signature signature;
  signature.fill(0x0f);

  // The manifest has no site, so no site line is written, and its own signature field plays no
  // part in this text.
  const std::string signed_text = ManifestSignedText(manifest);
  EXPECT_EQ(signed_text,
            "tarvolen-manifest 1\n"
            "serial 42\n"
            "expires 2027-01-31T00:00:00Z\n"
            "file " +
                Repeat("5a", 32) + " 1234 tarvolen.lc\n");
  const std::string line = ManifestSignatureLine(signature);
  EXPECT_EQ(line, "signature " + Repeat("0f", 64) + "\n");

  // Signed text and signature line joined make a whole manifest; reading it back shows that the
  // writer keeps to the parser's syntax.
  Manifest read;
  std::string error;
  ASSERT_TRUE(ParseManifest(signed_text + line, &read, &error)) << error;
  EXPECT_EQ(read.serial, 42);
  EXPECT_EQ(read.expires, manifest.expires);
  ASSERT_EQ(read.files.size(), 1u);
  EXPECT_EQ(read.files[0].digest, lc.digest);
  EXPECT_EQ(read.signature, signature);
  EXPECT_EQ(read.signed_size, signed_text.size());
}

TEST(ManifestTest, SignatureCoversEveryByteBeforeTheSignatureLine) {
  const Ed25519Signer first(kFirstSeed);
  const Ed25519Signer second(kSecondSeed);
  const std::string body = kHead + kFiles;
  // Signs exactly the text given and appends the signature line, so the signed bytes are the ones
  // that signed_size will count.
  auto signed_by = [&](const Ed25519Signer& signer, const std::string& text) {
    return text + ManifestSignatureLine(signer.Sign(text));
  };
  const std::vector<PublicKey> both = {first.public_key(), second.public_key()};
  const std::vector<PublicKey> only_first = {first.public_key()};
  const std::vector<PublicKey> none;
  std::string altered = signed_by(first, body);
  // "file " takes five bytes, so this index is the start of the first hash. The digit changes from
  // 'a' to 'b' and the line still parses.
  altered[kHead.size() + 5] = 'b';  // the first hash digit, still valid
  std::string other_serial = signed_by(first, body);
  // The position found in kHead holds for the whole text, which begins with kHead. The new serial
  // has the same length, so nothing after it moves.
  other_serial.replace(kHead.find("serial 7"), 8, "serial 8");

  struct Case {
    const char* what;
    std::string text;
    std::vector<PublicKey> keys;
    bool accepted;
  } cases[] = {
      {"first key", signed_by(first, body), both, true},
      {"second key (a rotation)", signed_by(second, body), both, true},
      {"a key not built in", signed_by(second, body), only_first, false},
      {"no keys", signed_by(first, body), none, false},
      {"a hash changed", altered, both, false},
      {"the serial changed", other_serial, both, false},
  };
  for (const Case& c : cases) {
    Manifest manifest;
    std::string error;
    // Altered texts must parse too; otherwise a refusal would come from the syntax and say nothing
    // about the signature.
    ASSERT_TRUE(ParseManifest(c.text, &manifest, &error)) << c.what << error;
    // Takes the same text that was parsed, because signed_size is a count of bytes from its start.
    EXPECT_EQ(ManifestSignedBy(c.text, manifest, c.keys), c.accepted) << c.what;
  }
}

}  // namespace
}  // namespace tarvolen
