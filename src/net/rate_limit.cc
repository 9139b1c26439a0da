/*
 * Paces by debt: Take subtracts bytes that have already arrived, then sleeps and refills until the
 * balance is no longer negative.
 */
#include "net/rate_limit.h"

#include <algorithm>
#include <cmath>

#include "platform/clock.h"

namespace tarvolen {

void RateLimit::Refill(uint32_t now_ms) {
  // Unsigned subtraction: the counter may wrap between two calls.
  const uint32_t elapsed = std::min<uint32_t>(now_ms - last_ms_, 1000000);
  last_ms_ = now_ms;
  const double rate = static_cast<double>(bytes_per_second_);
  const double capacity = rate * kRateLimitBurstMs / 1000;
  tokens_ = std::min(capacity, tokens_ + rate * elapsed / 1000);
}

void RateLimit::Take(Clock& clock, int64_t bytes) {
  if (!limited() || bytes <= 0) return;
  if (!started_) {
    started_ = true;
    // Without this the first Refill would measure from 0 and could start with a full bucket.
    last_ms_ = clock.Milliseconds();
  }
  Refill(clock.Milliseconds());
  tokens_ -= static_cast<double>(bytes);
  while (tokens_ < 0) {
    // At 4000 bytes per second a first Take of 500 waits 125 ms. Rounding up keeps a fraction of a
    // millisecond from becoming a sleep of 0.
    const double wait =
        std::ceil(-tokens_ * 1000 / static_cast<double>(bytes_per_second_));
    clock.Sleep(static_cast<uint32_t>(std::min(wait, 1000.0)));
    Refill(clock.Milliseconds());
  }
}

}  // namespace tarvolen
