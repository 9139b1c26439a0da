#include "platform/clock.h"

#include <windows.h>

#include <mmsystem.h>

namespace tarvolen {

namespace {

class Win32Clock final : public Clock {
 public:
  uint32_t Milliseconds() override { return timeGetTime(); }
};

}  // namespace

std::unique_ptr<Clock> NewNativeClock() {
  return std::make_unique<Win32Clock>();
}

}  // namespace tarvolen
