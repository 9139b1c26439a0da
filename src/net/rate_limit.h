#ifndef TARVOLEN_NET_RATE_LIMIT_H_
#define TARVOLEN_NET_RATE_LIMIT_H_

#include <cstdint>

namespace tarvolen {

class Clock;

// Paces the body bytes of a whole run to a rate: a token bucket that starts
// empty, fills at the rate and holds at most kRateLimitBurstMs worth of
// tokens. One is shared by every connection of the run. Worker thread only.
class RateLimit {
 public:
  // `bytes_per_second` 0 is no limit: Take then never waits nor reads the
  // clock.
  explicit RateLimit(int64_t bytes_per_second = 0)
      : bytes_per_second_(bytes_per_second) {}

  bool limited() const { return bytes_per_second_ > 0; }

  // Spends `bytes` tokens for bytes that have arrived, sleeping through
  // `clock` while the bucket is short of them, so that the bytes taken since
  // the first call never run ahead of the rate by more than the bucket
  // holds. A wait is no receive: it counts against no receive timeout.
  void Take(Clock& clock, int64_t bytes);

 private:
  void Refill(uint32_t now_ms);

  int64_t bytes_per_second_;
  bool started_ = false;
  uint32_t last_ms_ = 0;
  double tokens_ = 0;  // below 0 while bytes taken wait for their tokens
};

// What the bucket holds at most: this many milliseconds of the rate.
inline constexpr uint32_t kRateLimitBurstMs = 250;

}  // namespace tarvolen

#endif  // TARVOLEN_NET_RATE_LIMIT_H_
