#include "archive/payload_cipher.h"

#include <cstring>

namespace tarvolen {

namespace {

constexpr size_t kMaxKeyBytes = 72;

}  // namespace

PayloadCipher::PayloadCipher(const char* key) {
  size_t length = strnlen(key, kMaxKeyBytes);
  BF_set_key(&schedule_, static_cast<int>(length),
             reinterpret_cast<const unsigned char*>(key));
}

void PayloadCipher::Run(unsigned char* data, size_t size, int direction) const {
  unsigned char feedback[8] = {};
  int position = 0;
  BF_cfb64_encrypt(data, data, static_cast<long>(size), &schedule_, feedback,
                   &position, direction);
}

void PayloadCipher::EncryptBlock(unsigned char* data, size_t size) const {
  Run(data, size, BF_ENCRYPT);
}

void PayloadCipher::DecryptBlock(unsigned char* data, size_t size) const {
  Run(data, size, BF_DECRYPT);
}

}  // namespace tarvolen
