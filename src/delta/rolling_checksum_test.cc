#include "delta/rolling_checksum.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tarvolen {
namespace {

uint32_t WeakOf(const std::string& text) {
  return WeakChecksum(reinterpret_cast<const unsigned char*>(text.data()),
                      text.size());
}

TEST(RollingChecksumTest, KnownAnswers) {
  // From the definition, computed by hand and with a Python model:
  // "abc": a = 294, b = 3*97 + 2*98 + 99 = 586; 1024 x 0xff: a = 261120 and
  // b = 255 * 524800, both taken modulo 2^16.
  EXPECT_EQ(WeakOf(""), 0u);
  EXPECT_EQ(WeakOf("abc"), 294u + 586u * 65536u);
  EXPECT_EQ(WeakOf(std::string(1024, '\xff')), 4261477376u);
}

TEST(RollingChecksumTest, RollingEqualsDirectAtEveryOffset) {
  std::mt19937 random(7);
  std::vector<unsigned char> bytes(6000);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
  // A run of high bytes, so the 16-bit sums wrap while rolling.
  for (size_t i = 2000; i < 3500; ++i) bytes[i] = 0xff;
  for (size_t window : {size_t{1}, size_t{5}, size_t{1000}, size_t{1024}}) {
    RollingChecksum rolling;
    rolling.Reset(bytes.data(), window);
    for (size_t at = 0;; ++at) {
      ASSERT_EQ(rolling.value(), WeakChecksum(bytes.data() + at, window))
          << "window " << window << " at " << at;
      if (at + window >= bytes.size()) break;
      rolling.Roll(bytes[at], bytes[at + window]);
    }
  }
}

}  // namespace
}  // namespace tarvolen
