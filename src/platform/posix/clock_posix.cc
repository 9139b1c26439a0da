#include "platform/clock.h"

#include <time.h>

namespace tarvolen {

namespace {

class PosixClock final : public Clock {
 public:
  uint32_t Milliseconds() override {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
  }
  int64_t UtcSeconds() override {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec);
  }
};

}  // namespace

std::unique_ptr<Clock> NewNativeClock() {
  return std::make_unique<PosixClock>();
}

}  // namespace tarvolen
