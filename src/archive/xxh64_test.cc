#include "archive/xxh64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarvolen {
namespace {

// Reference values from the xxHash library (libxxhash's XXH64, seed 0) over
// the first n bytes of (i * 7 + 3) mod 256: every tail path (bytes, a
// 4-byte word, 8-byte words) with and without the 32-byte stripes.
TEST(Xxh64Test, MatchesTheReferenceAtEveryTailLength) {
  std::vector<unsigned char> data(1000);
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<unsigned char>((i * 7 + 3) % 256);
  }
  const struct {
    size_t size;
    uint64_t hash;
  } kCases[] = {
      {0, 0xef46db3751d8e999},   {1, 0x1f25c8d0bc1f4bb6},
      {3, 0x31d2363f52e564c9},   {4, 0x9bb64b7d66ee9fda},
      {5, 0xc7608efddb7051fe},   {7, 0x9a7b149959ce60d8},
      {8, 0xdab99d95c6f90092},   {9, 0x170bb6bf975b4c02},
      {15, 0x1b47cb8243cc8e32},  {16, 0x434850232b787be2},
      {31, 0xa2aa5f33cc4a6119},  {32, 0x23c3c17ef790fd97},
      {33, 0x50a7cfc7ba588784},  {63, 0x5e3e54b431c7493c},
      {64, 0x0eb64b3ef6eeb01f},  {65, 0xa383b724b2bd12f1},
      {100, 0xa61f8d4c170fe531}, {1000, 0x5f235fa033f1a3fb},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Xxh64(data.data(), c.size), c.hash) << c.size << " bytes";
  }
  const std::string abc = "abc";
  EXPECT_EQ(Xxh64(abc.data(), abc.size()), 0x44bc2cf5ad770999u);
}

TEST(Xxh64Test, DoesNotDependOnAlignment) {
  std::vector<unsigned char> buffer(80);
  for (size_t i = 0; i < buffer.size(); ++i) {
    buffer[i] = static_cast<unsigned char>(i * 31);
  }
  std::vector<unsigned char> copy(buffer.begin() + 3, buffer.begin() + 3 + 70);
  EXPECT_EQ(Xxh64(buffer.data() + 3, 70), Xxh64(copy.data(), copy.size()));
}

}  // namespace
}  // namespace tarvolen
