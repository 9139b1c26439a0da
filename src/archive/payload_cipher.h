#ifndef TARVOLEN_ARCHIVE_PAYLOAD_CIPHER_H_
#define TARVOLEN_ARCHIVE_PAYLOAD_CIPHER_H_

#include <cstddef>
#include <cstdint>

namespace tarvolen {

// Payload blocks are encrypted independently, this many bytes each (the last
// one may be shorter).
inline constexpr int kPayloadBlockSize = 1024;

// Blowfish in 64-bit cipher feedback mode, restarted (zero register, feedback
// position 0) at every payload block. The key schedule is set up once, at
// construction, from the key text's bytes (at most the first 72 count).
// The cipher itself is this class's own: the 8-byte groups that do not
// depend on one another (every group of a block when decrypting, the same
// group of different blocks when encrypting) are enciphered several at a
// time, which a processor runs side by side. Const methods may be called
// from several threads at once.
class PayloadCipher {
 public:
  explicit PayloadCipher(const char* key);

  // Encrypt or decrypt one block of `size` (at most kPayloadBlockSize) bytes
  // in place.
  void EncryptBlock(unsigned char* data, size_t size) const;
  void DecryptBlock(unsigned char* data, size_t size) const;

  // Encrypt or decrypt `size` bytes of consecutive blocks in place: a block
  // starts every kPayloadBlockSize bytes from `data`, the last may be
  // shorter. The same bytes as a call of the one-block form per block.
  void EncryptBlocks(unsigned char* data, size_t size) const;
  void DecryptBlocks(unsigned char* data, size_t size) const;

  // The key schedule: 18 subkeys and four S-boxes of 256 entries.
  struct Schedule {
    uint32_t p[18];
    uint32_t s[4][256];
  };

 private:
  Schedule schedule_;
};

}  // namespace tarvolen

#endif  // TARVOLEN_ARCHIVE_PAYLOAD_CIPHER_H_
