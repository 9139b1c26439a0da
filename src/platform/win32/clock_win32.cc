#include "platform/clock.h"

#include <windows.h>

#include <mmsystem.h>
#include <ntsecapi.h>

namespace tarvolen {

namespace {

class Win32Clock final : public Clock {
 public:
  uint32_t Milliseconds() override { return timeGetTime(); }
  int64_t UtcSeconds() override {
    // 100-nanosecond ticks since 1601-01-01, of which 11644473600 seconds
    // lie before 1970.
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) |
                     now.dwLowDateTime;
    return static_cast<int64_t>(ticks / 10000000u) - 11644473600;
  }
  void Sleep(uint32_t milliseconds) override { ::Sleep(milliseconds); }
  double RandomFraction() override {
    ULONG bits = 0;
    if (!RtlGenRandom(&bits, sizeof(bits))) {
      // No random source: spread by the millisecond counter instead.
      bits = timeGetTime() * 2654435761u;
    }
    return static_cast<uint32_t>(bits) / 4294967296.0;
  }
};

}  // namespace

std::unique_ptr<Clock> NewNativeClock() {
  return std::make_unique<Win32Clock>();
}

}  // namespace tarvolen
