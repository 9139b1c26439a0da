/*
 * Compares the size, time and line texts with literal strings. The tables put inputs on both sides
 * of the points where the unit or the layout changes.
 */
#include "report/transfer_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tarvolen {
namespace {

TEST(TransferTextTest, SizesTakeTheLargestUnitThatStaysBelow1024) {
  // 1023 and 1024 bytes straddle the step from B to KiB, 1048524 and 1048525 the one from KiB to
  // MiB. The 20480 GiB row shows that GiB is not left for a larger unit.
  const struct {
    int64_t bytes;
    const char* text;
  } kCases[] = {
      {0, "0 B"},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1075, "1.0 KiB"},  // 1.0498
      {1076, "1.1 KiB"},  // 1.0508
      {12902, "12.6 KiB"},
      {1048524, "1023.9 KiB"},  // 1023.949
      {1048525, "1.0 MiB"},     // 1023.950 would show as 1024.0 KiB
      {1048575, "1.0 MiB"},
      {1048576, "1.0 MiB"},
      {12897484, "12.3 MiB"},
      {132120576, "126.0 MiB"},
      {1073741823, "1.0 GiB"},
      {int64_t{5} * 1073741824 / 2, "2.5 GiB"},
      {int64_t{20480} * 1073741824, "20480.0 GiB"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FormatByteSize(c.bytes), c.text) << c.bytes;
  }
}

TEST(TransferTextTest, TimeLeftIsMinutesAndSecondsThenHours) {
  // 359999 is the last value shown in digits and 360000 the first that is not; -5 shows that a
  // negative other than kUnknownAmount gets the dashes too.
  const struct {
    int64_t seconds;
    const char* text;
  } kCases[] = {
      {0, "0:00"},       {7, "0:07"},
      {27, "0:27"},      {60, "1:00"},
      {3599, "59:59"},   {3600, "1:00:00"},
      {3661, "1:01:01"}, {359999, "99:59:59"},
      {360000, "--:--"}, {kUnknownAmount, "--:--"},
      {-5, "--:--"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FormatTimeLeft(c.seconds), c.text) << c.seconds;
  }
}

TEST(TransferTextTest, TheLineNamesDoneTotalSpeedAndTimeLeft) {
  // 4299161 bytes are a hair under 4.1 MiB, so the speed also depends on rounding.
  EXPECT_EQ(TransferLineText(12897484, 132120576, 4299161, 27),
            "12.3 MiB of 126.0 MiB, 4.1 MiB/s, 0:27 left");
  // A known total does not need a known time: the two parts are formatted independently.
  EXPECT_EQ(TransferLineText(0, 2048, 0, kUnknownAmount),
            "0 B of 2.0 KiB, 0 B/s, --:-- left");
  // No size known: bytes done only.
  EXPECT_EQ(TransferLineText(12897484, kUnknownAmount, 512, kUnknownAmount),
            "12.3 MiB, 512 B/s, --:-- left");
}

}  // namespace
}  // namespace tarvolen
