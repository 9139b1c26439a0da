/*
 * Verifies Ed25519 signatures through OpenSSL's EVP interface, with owning pointers that free the
 * key and the context on every return path.
 */
#include "trust/signature.h"

#include <openssl/evp.h>

#include <memory>

namespace tarvolen {

namespace {

struct KeyFreer {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

struct ContextFreer {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

bool VerifyEd25519(const PublicKey& key, std::string_view message,
                   const Signature& signature) {
  std::unique_ptr<EVP_PKEY, KeyFreer> public_key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  if (public_key == nullptr) return false;
  std::unique_ptr<EVP_MD_CTX, ContextFreer> context(EVP_MD_CTX_new());
  // No digest is named because Ed25519 does its own hashing; OpenSSL wants null here.
  if (context == nullptr ||
      EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr,
                           public_key.get()) != 1) {
    return false;
  }
  // Only 1 means a match; failures can be 0 or negative, so a test for nonzero would accept
  // errors.
  return EVP_DigestVerify(
             context.get(), signature.data(), signature.size(),
             reinterpret_cast<const unsigned char*>(message.data()),
             message.size()) == 1;
}

}  // namespace tarvolen
