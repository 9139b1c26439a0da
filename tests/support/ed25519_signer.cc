/*
 * Signs test messages with OpenSSL, building the private key from the hex seed at construction and
 * again for each signature, so an object keeps only the seed text and public key.
 */
#include "tests/support/ed25519_signer.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

#include "util/hex_bytes.h"

namespace tarvolen::testing {

namespace {

struct KeyFreer {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

struct ContextFreer {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Gives null when OpenSSL cannot make the key, so callers test it before use.
std::unique_ptr<EVP_PKEY, KeyFreer> PrivateKey(const std::string& seed_hex) {
  unsigned char seed[32];
  EXPECT_TRUE(ParseLowerHex(seed_hex, seed, sizeof(seed))) << seed_hex;
  return std::unique_ptr<EVP_PKEY, KeyFreer>(EVP_PKEY_new_raw_private_key(
      EVP_PKEY_ED25519, nullptr, seed, sizeof(seed)));
}

}  // namespace

Ed25519Signer::Ed25519Signer(std::string_view seed_hex) : seed_hex_(seed_hex) {
  auto key = PrivateKey(seed_hex_);
  // Passed in as the buffer's capacity; OpenSSL overwrites it with the length written.
  size_t size = public_key_.size();
  EXPECT_TRUE(key != nullptr && EVP_PKEY_get_raw_public_key(
                                    key.get(), public_key_.data(), &size) == 1);
}

Signature Ed25519Signer::Sign(std::string_view message) const {
  Signature signature{};
  auto key = PrivateKey(seed_hex_);
  std::unique_ptr<EVP_MD_CTX, ContextFreer> context(EVP_MD_CTX_new());
  size_t size = signature.size();
  // Ed25519 does its own hashing, so the digest type stays null and the whole message goes in one
  // call.
  EXPECT_TRUE(
      key != nullptr && context != nullptr &&
      EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) ==
          1 &&
      EVP_DigestSign(context.get(), signature.data(), &size,
                     reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) == 1);
  return signature;
}

}  // namespace tarvolen::testing
