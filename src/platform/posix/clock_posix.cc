/*
 * Implements the clock on POSIX: intervals and sleeps use the monotonic clock, which setting the
 * system time does not move, and only UtcSeconds reads the wall clock.
 */
#include "platform/clock.h"

#include <errno.h>
#include <time.h>

#include <random>

namespace tarvolen {

namespace {

class PosixClock final : public Clock {
 public:
  uint32_t Milliseconds() override {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Wraps to 0 after 2^32 ms, about 49.7 days, so only unsigned differences are meaningful.
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
  }
  int64_t UtcSeconds() override {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec);
  }
  void Sleep(uint32_t milliseconds) override {
    timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += milliseconds / 1000;
    end.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // Carries into the seconds, as clock_nanosleep refuses nanoseconds of 1000000000 or more.
    if (end.tv_nsec >= 1000000000L) {
      end.tv_sec += 1;
      end.tv_nsec -= 1000000000L;
    }
    // The end is absolute, so a signal restarts the wait without lengthening it.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) ==
           EINTR) {
    }
  }
  double RandomFraction() override {
    std::random_device source;
    return std::uniform_real_distribution<double>(0.0, 1.0)(source);
  }
};

}  // namespace

std::unique_ptr<Clock> NewNativeClock() {
  return std::make_unique<PosixClock>();
}

}  // namespace tarvolen
