#ifndef TARVOLEN_REPORT_SPEED_METER_H_
#define TARVOLEN_REPORT_SPEED_METER_H_

#include <cstdint>
#include <deque>

namespace tarvolen {

// How long the speed is averaged over, in milliseconds of download time.
inline constexpr int64_t kSpeedWindowMs = 5000;
// The shortest measurement that gives a settled speed.
inline constexpr int64_t kSettledSpeedMs = 1000;

// The download speed of a run, smoothed over the last kSpeedWindowMs of
// download time: the time from one counted piece to the next, except
// across a pause (between two downloads, while an archive is unpacked).
// The first piece, and the first after a pause, only start the clock: the
// time they took is not known.
// Times come from a millisecond counter that may wrap at 2^32. Not
// thread-safe.
class SpeedMeter {
 public:
  // Counts `bytes` received at `now_ms`.
  void Add(uint32_t now_ms, int64_t bytes);

  // The time from here to the next Add is not download time.
  void Pause() { paused_ = true; }

  // Bytes per second over the window, over at least kSettledSpeedMs (so a
  // first burst does not show as a great speed); 0 before anything came.
  int64_t BytesPerSecond() const;

  // True once the window spans at least kSettledSpeedMs.
  bool Settled() const;

 private:
  struct Sample {
    int64_t time_ms;  // download time
    int64_t bytes;    // counted up to then
  };

  std::deque<Sample> samples_;  // oldest first, at least 250 ms apart
  uint32_t last_now_ms_ = 0;
  bool paused_ = true;
  int64_t time_ms_ = 0;
  int64_t bytes_ = 0;
};

}  // namespace tarvolen

#endif  // TARVOLEN_REPORT_SPEED_METER_H_
