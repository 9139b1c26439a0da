#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>

#include "platform/clock.h"

namespace tarvolen {
namespace {

TEST(Win32ClockTest, RandomFractionsLieInTheUnitIntervalAndAreDrawnAnew) {
  std::unique_ptr<Clock> clock = NewNativeClock();
  std::set<double> drawn;
  for (int i = 0; i < 8; ++i) {
    const double fraction = clock->RandomFraction();
    EXPECT_GE(fraction, 0.0);
    EXPECT_LT(fraction, 1.0);
    drawn.insert(fraction);
  }
  // Eight equal draws of 32 random bits do not happen.
  EXPECT_GT(drawn.size(), 1u);
}

TEST(Win32ClockTest, SleepLetsTheMillisecondCounterAdvance) {
  std::unique_ptr<Clock> clock = NewNativeClock();
  const uint32_t start = clock->Milliseconds();
  clock->Sleep(50);
  // The counter's granularity may take a few milliseconds off.
  EXPECT_GE(clock->Milliseconds() - start, 40u);
}

}  // namespace
}  // namespace tarvolen
