#ifndef TARVOLEN_PLATFORM_CLOCK_H_
#define TARVOLEN_PLATFORM_CLOCK_H_

#include <cstdint>
#include <memory>

namespace tarvolen {

class Clock {
 public:
  virtual ~Clock() = default;

  // A millisecond counter that wraps at 2^32 (timeGetTime on Windows).
  virtual uint32_t Milliseconds() = 0;

  // The wall clock: whole seconds since 1970-01-01 00:00:00 UTC.
  virtual int64_t UtcSeconds() = 0;

  // Blocks the calling thread for `milliseconds`. Cancel ends the process
  // from another thread meanwhile, so a sleeping worker never delays it.
  virtual void Sleep(uint32_t milliseconds) = 0;

  // A number in [0, 1) from the system's random source, drawn anew on each
  // call, for spreading timed waits: processes started at the same moment
  // draw different numbers.
  virtual double RandomFraction() = 0;
};

std::unique_ptr<Clock> NewNativeClock();

}  // namespace tarvolen

#endif  // TARVOLEN_PLATFORM_CLOCK_H_
