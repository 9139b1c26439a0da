#ifndef TARVOLEN_TRUST_SIGNATURE_H_
#define TARVOLEN_TRUST_SIGNATURE_H_

#include <array>
#include <string_view>

namespace tarvolen {

// An Ed25519 public key and signature, as raw bytes.
using PublicKey = std::array<unsigned char, 32>;
using Signature = std::array<unsigned char, 64>;

// True when `signature` is a valid Ed25519 signature of `message` under
// `key`. False also when the key is not a usable point. Any thread.
bool VerifyEd25519(const PublicKey& key, std::string_view message,
                   const Signature& signature);

}  // namespace tarvolen

#endif  // TARVOLEN_TRUST_SIGNATURE_H_
