#ifndef TARVOLEN_ARCHIVE_PAYLOAD_CIPHER_H_
#define TARVOLEN_ARCHIVE_PAYLOAD_CIPHER_H_

#include <cstddef>

#include <openssl/blowfish.h>

namespace tarvolen {

// Payload blocks are encrypted independently, this many bytes each (the last
// one may be shorter).
inline constexpr int kPayloadBlockSize = 1024;

// Blowfish in 64-bit cipher feedback mode, restarted (zero register, feedback
// position 0) at every payload block. The key schedule is set up once, at
// construction, from the key text's bytes (at most the first 72 count).
class PayloadCipher {
 public:
  explicit PayloadCipher(const char* key);

  // Encrypt or decrypt one block of `size` (at most kPayloadBlockSize) bytes
  // in place.
  void EncryptBlock(unsigned char* data, size_t size) const;
  void DecryptBlock(unsigned char* data, size_t size) const;

 private:
  void Run(unsigned char* data, size_t size, int direction) const;

  BF_KEY schedule_;
};

}  // namespace tarvolen

#endif  // TARVOLEN_ARCHIVE_PAYLOAD_CIPHER_H_
