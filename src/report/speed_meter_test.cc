#include "report/speed_meter.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tarvolen {
namespace {

// Feeds `meter` `pieces` pieces of `bytes`, one every `step_ms`, the first
// `step_ms` after `*now`; leaves `*now` at the last.
void Feed(SpeedMeter& meter, uint32_t* now, int pieces, int64_t bytes,
          uint32_t step_ms) {
  for (int i = 0; i < pieces; ++i) {
    *now += step_ms;
    meter.Add(*now, bytes);
  }
}

TEST(SpeedMeterTest, NothingCountedIsNoSpeed) {
  SpeedMeter meter;
  EXPECT_EQ(meter.BytesPerSecond(), 0);
  EXPECT_FALSE(meter.Settled());
}

TEST(SpeedMeterTest, SpeedsOverTheWindowOfDownloadTime) {
  // Each case: a first rate, then a second one, as pieces every 100 ms
  // from a counter that starts at `start` (the last case wraps it).
  const struct {
    uint32_t start;
    int first_pieces;
    int64_t first_bytes;
    int second_pieces;
    int64_t second_bytes;
    int64_t speed;
    bool settled;
  } kCases[] = {
      // The first piece only starts the clock: it is not counted.
      {0, 1, 1000, 0, 0, 0, false},
      // Under a second measured: divided by a whole second.
      {0, 5, 1000, 0, 0, 4000, false},
      {0, 11, 1000, 0, 0, 10000, true},
      {0, 100, 1000, 0, 0, 10000, true},
      // A change shows gradually: 2.5 s of 20000 B/s after 10 s of 10000 B/s
      // give the mean of the last 5 s (within the 250 ms of a sample).
      {0, 100, 1000, 25, 2000, 15000, true},
      // 5 s at the new rate: only the new rate.
      {0, 100, 1000, 51, 2000, 20000, true},
      {0xFFFFF000u, 100, 1000, 51, 2000, 20000, true},
  };
  for (const auto& c : kCases) {
    SpeedMeter meter;
    uint32_t now = c.start;
    Feed(meter, &now, c.first_pieces, c.first_bytes, 100);
    Feed(meter, &now, c.second_pieces, c.second_bytes, 100);
    EXPECT_NEAR(static_cast<double>(meter.BytesPerSecond()),
                static_cast<double>(c.speed), c.speed * 0.06)
        << c.first_pieces << " then " << c.second_pieces;
    EXPECT_EQ(meter.Settled(), c.settled) << c.first_pieces;
  }
}

TEST(SpeedMeterTest, AStallWithinADownloadCountsButAPauseDoesNot) {
  SpeedMeter stalled;
  SpeedMeter paused;
  uint32_t now = 0;
  for (SpeedMeter* meter : {&stalled, &paused}) {
    now = 0;
    Feed(*meter, &now, 50, 1000, 100);  // 10000 B/s for 5 s
  }
  paused.Pause();
  // 4 s without bytes, then one piece.
  stalled.Add(now + 4000, 1000);
  paused.Add(now + 4000, 1000);
  // The stalled one has 1 s of the old rate and 4 s of nothing left.
  EXPECT_NEAR(static_cast<double>(stalled.BytesPerSecond()), 2200.0, 300.0);
  // The paused one still sees the old rate: the pause is no download time,
  // and the piece after it only restarts the clock.
  EXPECT_EQ(paused.BytesPerSecond(), 10000);
}

}  // namespace
}  // namespace tarvolen
