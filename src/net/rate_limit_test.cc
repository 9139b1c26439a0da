#include "net/rate_limit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

#include "tests/support/fake_clock.h"

namespace tarvolen {
namespace {

using ::testing::ElementsAre;
using testing::FakeClock;
using ::testing::IsEmpty;

constexpr int64_t kPiece = 1024;

// Milliseconds slept in all.
uint32_t Slept(const FakeClock& clock) {
  return std::accumulate(clock.sleeps.begin(), clock.sleeps.end(), 0u);
}

TEST(RateLimitTest, NoLimitNeverWaits) {
  FakeClock clock;
  RateLimit unlimited;
  EXPECT_FALSE(unlimited.limited());
  for (int i = 0; i < 1000; ++i) unlimited.Take(clock, kPiece);
  EXPECT_THAT(clock.sleeps, IsEmpty());
}

TEST(RateLimitTest, TheBucketStartsEmpty) {
  FakeClock clock;
  clock.milliseconds = 5000;  // time before the first piece earns nothing
  RateLimit limit(1024);
  limit.Take(clock, kPiece);
  EXPECT_THAT(clock.sleeps, ElementsAre(1000u));
}

TEST(RateLimitTest, ALongRunKeepsToTheRate) {
  struct Case {
    int64_t rate;
    uint32_t start_ms;
  } cases[] = {{256 * 1024, 0},
               {100000, 0xFFFFF000u},  // the counter wraps on the way
               {1000, 17},
               {100, 0}};  // a bucket smaller than one piece
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    FakeClock clock;
    clock.milliseconds = c.start_ms;
    RateLimit limit(c.rate);
    constexpr int kPieces = 256;
    for (int i = 0; i < kPieces; ++i) limit.Take(clock, kPiece);
    const double ideal_ms = 1000.0 * kPieces * kPiece / c.rate;
    EXPECT_GE(Slept(clock), ideal_ms);
    EXPECT_LE(Slept(clock), ideal_ms + 2);
  }
}

TEST(RateLimitTest, IdleTimeBanksAtMostAQuarterSecond) {
  FakeClock clock;
  RateLimit limit(4096);  // the bucket holds 1024 bytes
  limit.Take(clock, kPiece);
  clock.sleeps.clear();
  clock.milliseconds += 60000;  // a minute without data
  limit.Take(clock, kPiece);    // paid from the full bucket
  EXPECT_THAT(clock.sleeps, IsEmpty());
  limit.Take(clock, kPiece);  // then the rate again
  EXPECT_EQ(Slept(clock), 250u);
}

TEST(RateLimitTest, TimeSpentWaitingForDataCountsTowardsTheRate) {
  FakeClock clock;
  RateLimit limit(10240);
  limit.Take(clock, kPiece);  // 100 ms
  clock.milliseconds += 100;  // the next piece took 100 ms to arrive
  clock.sleeps.clear();
  limit.Take(clock, kPiece);
  EXPECT_THAT(clock.sleeps, IsEmpty());
}

}  // namespace
}  // namespace tarvolen
