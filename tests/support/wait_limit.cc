#include "tests/support/wait_limit.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tarvolen::testing {

namespace {

constexpr int kLargestLoadFactor = 8;

// The load average of the last minute, or -1 when it cannot be read.
double LoadAverage() {
  std::FILE* in = std::fopen("/proc/loadavg", "r");
  if (in == nullptr) return -1;
  double load = -1;
  if (std::fscanf(in, "%lf", &load) != 1) load = -1;
  std::fclose(in);
  return load;
}

}  // namespace

int WaitLoadFactor() {
  if (const char* scale = std::getenv("TARVOLEN_TEST_WAIT_SCALE")) {
    char* end = nullptr;
    double value = std::strtod(scale, &end);
    if (end != scale && *end == '\0' && value >= 1 && value <= 1000) {
      return static_cast<int>(std::ceil(value));
    }
  }
  const double load = LoadAverage();
  const unsigned processors = std::thread::hardware_concurrency();
  if (load <= 0 || processors == 0) return 1;
  const int factor = static_cast<int>(std::ceil(load / processors));
  if (factor < 1) return 1;
  return factor < kLargestLoadFactor ? factor : kLargestLoadFactor;
}

int WaitLimitMs(int quiet_ms) {
  const long long limit = static_cast<long long>(quiet_ms) * WaitLoadFactor();
  return limit < INT_MAX ? static_cast<int>(limit) : INT_MAX;
}

std::string WaitLimitText(int limit_ms, int quiet_ms) {
  std::string text = std::to_string(limit_ms) + " ms";
  if (limit_ms != quiet_ms && quiet_ms > 0) {
    text += " (" + std::to_string(quiet_ms) + " ms on a quiet machine, times " +
            std::to_string(limit_ms / quiet_ms) + " for the load)";
  }
  return text;
}

}  // namespace tarvolen::testing
