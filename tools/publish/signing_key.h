#ifndef TARVOLEN_TOOLS_PUBLISH_SIGNING_KEY_H_
#define TARVOLEN_TOOLS_PUBLISH_SIGNING_KEY_H_

#include <string>
#include <string_view>

#include "trust/signature.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace tarvolen::publish {

// Makes a fresh Ed25519 key pair. The private key goes to `prefix` + ".key"
// (PKCS#8 PEM, unencrypted), created with mode 0600 and never over an
// existing file; the public key goes to `prefix` + ".pub" as 64 lower-case
// hex digits and a line end, the form of the TARVOLEN_PUBLIC_KEYS build
// setting. Returns that text without its line end in `public_text`, or
// false with `error` set, having removed whatever it created. Nothing of
// the private key is ever put in `error`.
bool GenerateKeyPair(const std::string& prefix, std::string* public_text,
                     std::string* error);

// Reads a public key in the build setting's form: 64 hex digits, any case.
bool ParsePublicKey(std::string_view text, PublicKey* key);

// An Ed25519 private key read from a key file written by GenerateKeyPair.
class SigningKey {
 public:
  SigningKey() = default;
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  // Reads the key file at `path`. False with `error` (which never quotes
  // the file) when it cannot be read or holds no Ed25519 private key.
  bool Load(const std::string& path, std::string* error);

  // Only after a successful Load.
  PublicKey public_key() const;
  bool Sign(std::string_view message, Signature* signature) const;

 private:
  EVP_PKEY* key_ = nullptr;
};

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_SIGNING_KEY_H_
