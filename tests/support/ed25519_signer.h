#ifndef TARVOLEN_TESTS_SUPPORT_ED25519_SIGNER_H_
#define TARVOLEN_TESTS_SUPPORT_ED25519_SIGNER_H_

#include <string>
#include <string_view>

#include "trust/signature.h"

namespace tarvolen::testing {

// Signs for tests with a private key given as its 32-byte seed in hex.
// Fails the test (and returns zeros) when OpenSSL refuses.
class Ed25519Signer {
 public:
  explicit Ed25519Signer(std::string_view seed_hex);

  const PublicKey& public_key() const { return public_key_; }
  Signature Sign(std::string_view message) const;

 private:
  std::string seed_hex_;
  PublicKey public_key_{};
};

}  // namespace tarvolen::testing

#endif  // TARVOLEN_TESTS_SUPPORT_ED25519_SIGNER_H_
