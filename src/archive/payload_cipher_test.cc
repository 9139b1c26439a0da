#include "archive/payload_cipher.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/blowfish.h>

#include "tests/support/fakes.h"

namespace tarvolen {
namespace {

using testing::NoiseData;

// OpenSSL's Blowfish CFB-64, restarted at every block: what archives were
// always encrypted with.
std::string Reference(const std::string& key, std::string bytes, int mode) {
  BF_KEY schedule;
  BF_set_key(&schedule, static_cast<int>(std::min<size_t>(key.size(), 72)),
             reinterpret_cast<const unsigned char*>(key.data()));
  unsigned char* data = reinterpret_cast<unsigned char*>(bytes.data());
  for (size_t at = 0; at < bytes.size(); at += kPayloadBlockSize) {
    unsigned char feedback[8] = {};
    int position = 0;
    const size_t size = std::min<size_t>(kPayloadBlockSize, bytes.size() - at);
    BF_cfb64_encrypt(data + at, data + at, static_cast<long>(size), &schedule,
                     feedback, &position, mode);
  }
  return bytes;
}

unsigned char* Bytes(std::string& s) {
  return reinterpret_cast<unsigned char*>(s.data());
}

const std::vector<std::string>& Keys() {
  static const std::vector<std::string> keys = {
      "c", "data\\core-16.bin", std::string(72, 'k'),
      std::string(72, 'k') + "ignored past 72 bytes"};
  return keys;
}

TEST(PayloadCipherTest, OneBlockIsOpenSslsCfb64) {
  // Every way a block can end: inside the first group, on a group boundary,
  // inside a later group, after a lane's worth of groups, full.
  const size_t sizes[] = {0,  1,  7,  8,  9,   15,   16,   31,   32,
                          33, 40, 63, 64, 100, 1015, 1016, 1023, 1024};
  for (const std::string& key : Keys()) {
    const PayloadCipher cipher(key.c_str());
    for (size_t size : sizes) {
      const std::string plain = NoiseData(size, static_cast<unsigned>(size));
      const std::string expected = Reference(key, plain, BF_ENCRYPT);
      std::string bytes = plain;
      cipher.EncryptBlock(Bytes(bytes), size);
      ASSERT_EQ(bytes, expected) << "key " << key << ", size " << size;
      cipher.DecryptBlock(Bytes(bytes), size);
      ASSERT_EQ(bytes, plain) << "key " << key << ", size " << size;
      // Decryption checked on its own against the reference, not only as
      // the inverse of this encryption.
      std::string noise = NoiseData(size, 99);
      const std::string deciphered = Reference(key, noise, BF_DECRYPT);
      cipher.DecryptBlock(Bytes(noise), size);
      ASSERT_EQ(noise, deciphered) << "key " << key << ", size " << size;
    }
  }
}

TEST(PayloadCipherTest, RunsOfBlocksAreEachBlockOnItsOwn) {
  // Fewer blocks than are encrypted side by side, exactly that many, more,
  // and runs ending in a short block.
  const size_t block = kPayloadBlockSize;
  const size_t sizes[] = {0,         block,         3 * block + 1000,
                          4 * block, 5 * block + 3, 9 * block,
                          8 * block + 8};
  const PayloadCipher cipher(Keys()[1].c_str());
  for (size_t size : sizes) {
    const std::string plain = NoiseData(size, 7);
    std::string bytes = plain;
    cipher.EncryptBlocks(Bytes(bytes), size);
    ASSERT_EQ(bytes, Reference(Keys()[1], plain, BF_ENCRYPT)) << size;
    std::string noise = NoiseData(size, 8);
    const std::string deciphered = Reference(Keys()[1], noise, BF_DECRYPT);
    cipher.DecryptBlocks(Bytes(noise), size);
    ASSERT_EQ(noise, deciphered) << size;
  }
}

}  // namespace
}  // namespace tarvolen
