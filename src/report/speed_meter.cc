#include "report/speed_meter.h"

#include <algorithm>

namespace tarvolen {

namespace {

constexpr int64_t kSampleSpacingMs = 250;

}  // namespace

void SpeedMeter::Add(uint32_t now_ms, int64_t bytes) {
  bytes_ += bytes;
  if (paused_) {
    // The first piece after a pause came over a time not measured (the
    // connection, the request): it restarts the clock and is not counted.
    for (Sample& sample : samples_) sample.bytes += bytes;
  } else {
    time_ms_ += static_cast<uint32_t>(now_ms - last_now_ms_);
  }
  paused_ = false;
  last_now_ms_ = now_ms;
  if (samples_.empty() ||
      time_ms_ - samples_.back().time_ms >= kSampleSpacingMs) {
    samples_.push_back({time_ms_, bytes_});
  }
  // The oldest sample kept is the newest at or before the window's start.
  while (samples_.size() >= 2 &&
         samples_[1].time_ms <= time_ms_ - kSpeedWindowMs) {
    samples_.pop_front();
  }
}

int64_t SpeedMeter::BytesPerSecond() const {
  if (samples_.empty()) return 0;
  const Sample& oldest = samples_.front();
  const int64_t span = std::max(time_ms_ - oldest.time_ms, kSettledSpeedMs);
  return (bytes_ - oldest.bytes) * 1000 / span;
}

bool SpeedMeter::Settled() const {
  return !samples_.empty() &&
         time_ms_ - samples_.front().time_ms >= kSettledSpeedMs;
}

}  // namespace tarvolen
