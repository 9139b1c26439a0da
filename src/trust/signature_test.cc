/*
 * Checks VerifyEd25519 against published signatures, then against the same data with one part
 * changed at a time. Decode turns a vector's hex text into the raw bytes that both tests hand to
 * the verifier.
 */
#include "trust/signature.h"

#include <gtest/gtest.h>

#include <string>

#include "util/hex_bytes.h"

namespace tarvolen {
namespace {

// The first three test vectors of RFC 8032, section 7.1 (Ed25519).
struct Vector {
  const char* public_key;
  const char* message;
  const char* signature;
};
constexpr Vector kVectors[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
     "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
     "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
     "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

struct Decoded {
  PublicKey key;
  std::string message;
  Signature signature;
};

// Uses EXPECT_TRUE because the ASSERT macros return without a value and cannot stand in a function
// that returns one; a bad digit is reported and the test goes on.
Decoded Decode(const Vector& vector) {
  Decoded decoded;
  EXPECT_TRUE(
      ParseLowerHex(vector.public_key, decoded.key.data(), decoded.key.size()));
  std::string hex = vector.message;
  // Two digits make a byte, so "af82" needs room for 2; the size is set first because the parser
  // writes in place.
  decoded.message.resize(hex.size() / 2);
  EXPECT_TRUE(ParseLowerHex(
      hex, reinterpret_cast<unsigned char*>(decoded.message.data()),
      decoded.message.size()));
  EXPECT_TRUE(ParseLowerHex(vector.signature, decoded.signature.data(),
                            decoded.signature.size()));
  return decoded;
}

TEST(VerifyEd25519Test, AcceptsTheKnownSignatures) {
  for (const Vector& vector : kVectors) {
    Decoded d = Decode(vector);
    EXPECT_TRUE(VerifyEd25519(d.key, d.message, d.signature))
        << vector.public_key;
  }
}

TEST(VerifyEd25519Test, RefusesAnythingChanged) {
  // This vector's message has two bytes, so the change to message[1] below stays in range.
  const Decoded good = Decode(kVectors[2]);
  const Decoded other = Decode(kVectors[1]);
  struct Case {
    const char* change;
    Decoded d;
  } cases[] = {
      {"message byte", good},       {"longer message", good},
      {"signature's R half", good}, {"signature's S half", good},
      {"another key", good},        {"a key that is no curve point", good},
  };
  cases[0].d.message[1] ^= 0x01;
  cases[1].d.message += '\0';
  // The first 32 bytes are R and the last 32 are S, so index 0 falls in R and index 63 in S.
  cases[2].d.signature[0] ^= 0x80;
  cases[3].d.signature[63] ^= 0x01;
  cases[4].d.key = other.key;
  // y = 2 has no x on the curve.
  cases[5].d.key = PublicKey{2};
  for (const Case& c : cases) {
    EXPECT_FALSE(VerifyEd25519(c.d.key, c.d.message, c.d.signature))
        << c.change;
  }
}

}  // namespace
}  // namespace tarvolen
