#ifndef TARVOLEN_TESTS_SUPPORT_FAKE_CLOCK_H_
#define TARVOLEN_TESTS_SUPPORT_FAKE_CLOCK_H_

#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace tarvolen::testing {

// A clock whose sleeps return at once and are recorded, and whose random
// fractions come from `fractions` in turn (the last one repeating; 0.5, the
// middle, when empty). The counter advances by each sleep.
class FakeClock final : public Clock {
 public:
  uint32_t Milliseconds() override { return milliseconds; }
  int64_t UtcSeconds() override { return utc_seconds; }
  void Sleep(uint32_t ms) override {
    sleeps.push_back(ms);
    milliseconds += ms;
  }
  double RandomFraction() override {
    if (fractions.empty()) return 0.5;
    double fraction =
        fractions[next < fractions.size() ? next : fractions.size() - 1];
    ++next;
    return fraction;
  }

  uint32_t milliseconds = 0;
  int64_t utc_seconds = 0;
  std::vector<double> fractions;
  size_t next = 0;
  std::vector<uint32_t> sleeps;
};

}  // namespace tarvolen::testing

#endif  // TARVOLEN_TESTS_SUPPORT_FAKE_CLOCK_H_
