#include "archive/hex_size.h"

#include <gtest/gtest.h>

namespace tarvolen {
namespace {

TEST(HexSizeTest, Decode) {
  // Expected values worked out from the size-field rule (digit value 10..15
  // for A..F, else the signed byte minus '0', summed modulo 2^32) and checked
  // with an independent Python model of it.
  struct Case {
    const char* field;
    uint32_t value;
  } cases[] = {
      {"0000000A", 10},
      {"0000000a", 49},  // 'a' - '0'
      {"05F5E100", 100000000},
      {"FFFFFFFF", 0xFFFFFFFFu},
      {"0x00000A", 0},            // six characters after the prefix
      {"0x0000000A", 10},         // eight after it
      {"0X00000A", 0x2800000Au},  // only "0x" is a prefix: 'X' counts 40
      {"0000001", 0},             // seven characters
      {"000000001", 0},           // nine
      {"", 0},
      {"000001/0", 240},  // '/' counts -1: 256 - 16
      {"00A\xD0"
       "0000",
       0x400000u},                // 0xD0 counts -96: 10 * 16^5 - 96 * 16^4
      {"-0000001", 0xD0000001u},  // '-' counts -3: -3 * 16^7 + 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeHexSize(c.field), c.value) << c.field;
  }
}

}  // namespace
}  // namespace tarvolen
