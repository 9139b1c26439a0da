#ifndef TARVOLEN_TESTS_SUPPORT_ED25519_SIGNER_H_
#define TARVOLEN_TESTS_SUPPORT_ED25519_SIGNER_H_

#include <string>
#include <string_view>

#include "trust/signature.h"

namespace tarvolen::testing {

// The seeds of the first and second test keys of RFC 8032, section 7.1, in
// hex, for Ed25519Signer.
inline constexpr char kFirstTestKeySeed[] =
    "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
inline constexpr char kSecondTestKeySeed[] =
    "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";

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
