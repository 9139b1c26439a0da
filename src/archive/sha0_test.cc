/*
 * Checks SHA-0 digests against fixed answers and checks that splitting the input leaves the digest
 * unchanged. Both tests compare digests as lower-case hex text. One uses the one-shot Sha0Digest;
 * the other drives Update and Final by hand and takes the one-shot result as its reference, so it
 * shows consistency only, and the fixed answers tie both to the standard.
 */
#include "archive/sha0.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace tarvolen {
namespace {

std::string Hex(const uint8_t digest[kSha0DigestSize]) {
  std::string text;
  // Two hex digits and the NUL that snprintf adds.
  char pair[3];
  for (int i = 0; i < kSha0DigestSize; ++i) {
    std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
    text += pair;
  }
  return text;
}

std::string DigestOf(const std::string& message) {
  uint8_t digest[kSha0DigestSize];
  Sha0Digest(message.data(), message.size(), digest);
  return Hex(digest);
}

// Bytes (i * 31 + 7) mod 256, so padding lengths can be probed.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // The pattern repeats only after 256 bytes, so neighbouring 64-byte blocks differ and a lost or
  // swapped block would show in the digest.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + 7);
  return bytes;
}

// Padding adds one marker byte and an 8-byte length: 55 + 9 fills one block exactly, while 56
// spills into a second. 119 and 120 repeat that one block later.
TEST(Sha0Test, KnownAnswers) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      // FIPS PUB 180 (1993), appendices A and B; SHA-1 gives a9993e36... and
      // 84983e44... for these two.
      {"abc", "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "d2516ee1acfa5baf33dfc1c471e438449ef134c8"},
      // FIPS PUB 180 (1993), appendix C: one million "a".
      {std::string(1000000, 'a'), "3232affa48628a26653b5aaa44541fd90d690603"},
      {"", "f96cea198ad1dd5617ac084a3d92c6107708c0ef"},
      // Padding edges, computed independently with a Python model of
      // FIPS PUB 180 (1993).
      {Pattern(55), "3a89d53a55d580bf806f3b0e1ed2406d15d78007"},
      {Pattern(56), "fa2073e6ced7bf22fcafdfb1b663ab0735e03726"},
      {Pattern(63), "ca780fe130763d79d17deb605aef427df3af4768"},
      {Pattern(64), "15fe77067ed25bc714ae4441e97ff7d7afd4ae9f"},
      {Pattern(65), "d2971586c775ce6ed73e21b001a184f6ab7bc49f"},
      {Pattern(119), "278edadbddacca7dc60bbae04c9f3988fdd7c488"},
      {Pattern(120), "4c12ede26e26980c1b7e7b4f452b994d52d1c318"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DigestOf(c.message), c.digest) << c.message.size() << " bytes";
  }
}

TEST(Sha0Test, PiecewiseUpdatesGiveTheSameDigest) {
  const std::string message = Pattern(200);
  const std::string whole = DigestOf(message);
  // Varies how full the internal buffer is when the second piece arrives: with 7 bytes waiting, 63
  // more complete a block and leave 6 over.
  for (size_t first = 0; first <= message.size(); first += 7) {
    for (size_t second : {size_t{0}, size_t{1}, size_t{63}, size_t{64}}) {
      // Without this the unsigned size of the third piece would wrap around.
      if (first + second > message.size()) continue;
      Sha0 sha;
      sha.Update(message.data(), first);
      sha.Update(message.data() + first, second);
      sha.Update(message.data() + first + second,
                 message.size() - first - second);
      uint8_t digest[kSha0DigestSize];
      sha.Final(digest);
      EXPECT_EQ(Hex(digest), whole) << first << "+" << second;
    }
  }
}

}  // namespace
}  // namespace tarvolen
