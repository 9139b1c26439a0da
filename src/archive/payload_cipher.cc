#include "archive/payload_cipher.h"

#include <cstring>

#include <openssl/blowfish.h>

namespace tarvolen {

namespace {

constexpr size_t kMaxKeyBytes = 72;
constexpr size_t kGroup = 8;  // the cipher's block: the feedback register
constexpr int kRounds = 16;
// 8-byte groups enciphered side by side.
constexpr int kLanes = 8;

using Schedule = PayloadCipher::Schedule;

uint32_t LoadBigEndian(const unsigned char* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
         (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
}

void StoreBigEndian(uint32_t word, unsigned char* bytes) {
  bytes[0] = static_cast<unsigned char>(word >> 24);
  bytes[1] = static_cast<unsigned char>(word >> 16);
  bytes[2] = static_cast<unsigned char>(word >> 8);
  bytes[3] = static_cast<unsigned char>(word);
}

uint32_t Round(const Schedule& key, uint32_t x) {
  return ((key.s[0][x >> 24] + key.s[1][(x >> 16) & 0xff]) ^
          key.s[2][(x >> 8) & 0xff]) +
         key.s[3][x & 0xff];
}

// Enciphers the N 64-bit values (left[i], right[i]) in place, each half as
// its big-endian bytes read. The lanes are independent, so their rounds
// overlap in the processor.
template <int N>
inline void Encipher(const Schedule& key, uint32_t* left, uint32_t* right) {
  for (int i = 0; i < N; ++i) left[i] ^= key.p[0];
  for (int round = 1; round < kRounds; round += 2) {
    for (int i = 0; i < N; ++i) right[i] ^= key.p[round] ^ Round(key, left[i]);
    for (int i = 0; i < N; ++i) {
      left[i] ^= key.p[round + 1] ^ Round(key, right[i]);
    }
  }
  for (int i = 0; i < N; ++i) {
    const uint32_t swapped = left[i];
    left[i] = right[i] ^ key.p[kRounds + 1];
    right[i] = swapped;
  }
}

// XORs `size` (at most 8) bytes at `data` with the key stream group
// (left, right).
void XorKeyStream(uint32_t left, uint32_t right, unsigned char* data,
                  size_t size) {
  unsigned char stream[kGroup];
  StoreBigEndian(left, stream);
  StoreBigEndian(right, stream + 4);
  for (size_t i = 0; i < size; ++i) data[i] ^= stream[i];
}

// Encrypts one block: each group's key stream is the encryption of the
// ciphertext group before it (of zero for the first), so the groups follow
// one another.
void EncryptOne(const Schedule& key, unsigned char* data, size_t size) {
  uint32_t left = 0;
  uint32_t right = 0;
  for (size_t at = 0; at < size; at += kGroup) {
    Encipher<1>(key, &left, &right);
    if (size - at < kGroup) {
      XorKeyStream(left, right, data + at, size - at);
      return;
    }
    left ^= LoadBigEndian(data + at);
    right ^= LoadBigEndian(data + at + 4);
    StoreBigEndian(left, data + at);
    StoreBigEndian(right, data + at + 4);
  }
}

// Encrypts the kLanes full blocks from `data` on, one group of each at a
// time.
void EncryptLanes(const Schedule& key, unsigned char* data) {
  uint32_t left[kLanes] = {};
  uint32_t right[kLanes] = {};
  for (size_t at = 0; at < size_t{kPayloadBlockSize}; at += kGroup) {
    Encipher<kLanes>(key, left, right);
    for (int i = 0; i < kLanes; ++i) {
      unsigned char* group = data + i * kPayloadBlockSize + at;
      left[i] ^= LoadBigEndian(group);
      right[i] ^= LoadBigEndian(group + 4);
      StoreBigEndian(left[i], group);
      StoreBigEndian(right[i], group + 4);
    }
  }
}

// Decrypts one block: every group's key stream is known from the ciphertext
// before it is replaced, so kLanes groups are deciphered at once.
void DecryptOne(const Schedule& key, unsigned char* data, size_t size) {
  const size_t whole = size / kGroup;
  // The ciphertext group before the next one: the zero register at first.
  uint32_t before_left = 0;
  uint32_t before_right = 0;
  size_t group = 0;
  for (; group + kLanes <= whole; group += kLanes) {
    unsigned char* at = data + group * kGroup;
    uint32_t left[kLanes];
    uint32_t right[kLanes];
    uint32_t cipher_left[kLanes];
    uint32_t cipher_right[kLanes];
    for (int i = 0; i < kLanes; ++i) {
      left[i] = before_left;
      right[i] = before_right;
      before_left = cipher_left[i] = LoadBigEndian(at + i * kGroup);
      before_right = cipher_right[i] = LoadBigEndian(at + i * kGroup + 4);
    }
    Encipher<kLanes>(key, left, right);
    for (int i = 0; i < kLanes; ++i) {
      StoreBigEndian(cipher_left[i] ^ left[i], at + i * kGroup);
      StoreBigEndian(cipher_right[i] ^ right[i], at + i * kGroup + 4);
    }
  }
  for (size_t at = group * kGroup; at < size; at += kGroup) {
    uint32_t left = before_left;
    uint32_t right = before_right;
    Encipher<1>(key, &left, &right);
    const size_t bytes = size - at < kGroup ? size - at : kGroup;
    if (bytes == kGroup) {
      before_left = LoadBigEndian(data + at);
      before_right = LoadBigEndian(data + at + 4);
    }
    XorKeyStream(left, right, data + at, bytes);
  }
}

}  // namespace

PayloadCipher::PayloadCipher(const char* key) {
  BF_KEY expanded;
  BF_set_key(&expanded, static_cast<int>(strnlen(key, kMaxKeyBytes)),
             reinterpret_cast<const unsigned char*>(key));
  static_assert(sizeof(expanded.P) == sizeof(schedule_.p) &&
                sizeof(expanded.S) == sizeof(schedule_.s));
  for (size_t i = 0; i < kRounds + 2; ++i) schedule_.p[i] = expanded.P[i];
  for (size_t i = 0; i < 4 * 256; ++i) {
    schedule_.s[i / 256][i % 256] = expanded.S[i];
  }
}

void PayloadCipher::EncryptBlock(unsigned char* data, size_t size) const {
  EncryptOne(schedule_, data, size);
}

void PayloadCipher::DecryptBlock(unsigned char* data, size_t size) const {
  DecryptOne(schedule_, data, size);
}

void PayloadCipher::EncryptBlocks(unsigned char* data, size_t size) const {
  constexpr size_t kBlock = kPayloadBlockSize;
  size_t at = 0;
  for (; size - at >= kLanes * kBlock; at += kLanes * kBlock) {
    EncryptLanes(schedule_, data + at);
  }
  for (; at < size; at += kBlock) {
    EncryptOne(schedule_, data + at, size - at < kBlock ? size - at : kBlock);
  }
}

void PayloadCipher::DecryptBlocks(unsigned char* data, size_t size) const {
  constexpr size_t kBlock = kPayloadBlockSize;
  for (size_t at = 0; at < size; at += kBlock) {
    DecryptOne(schedule_, data + at, size - at < kBlock ? size - at : kBlock);
  }
}

}  // namespace tarvolen
