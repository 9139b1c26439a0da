/*
 * Stretches the time limits of tests by how busy the machine is. WaitLoadFactor takes the factor
 * from the environment variable or else from the load average and the processors allowed, both
 * read from /proc; WaitLimitMs multiplies by it. Nothing is kept between calls, so two limits
 * taken at different times may differ.
 */
#include "tests/support/wait_limit.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// How many processors this process may run on: its "Cpus_allowed_list"
// ("0-1", "0,3-5") where the system tells it, else every processor of the
// machine (0 when unknown).
unsigned AllowedProcessors() {
  unsigned count = 0;
  if (std::FILE* in = std::fopen("/proc/self/status", "r")) {
    char line[4096];
    while (count == 0 && std::fgets(line, sizeof(line), in) != nullptr) {
      static constexpr char kName[] = "Cpus_allowed_list:";
      if (std::strncmp(line, kName, sizeof(kName) - 1) != 0) continue;
      const char* p = line + sizeof(kName) - 1;
      // Adds up the ranges: "0,3-5" gives 1 for 0 and 3 for 3-5, so 4. The newline after the last
      // range ends the loop.
      for (;;) {
        char* end = nullptr;
        const unsigned long first = std::strtoul(p, &end, 10);
        // strtoul leaves `end` at `p` when there is no number.
        if (end == p) break;
        unsigned long last = first;
        if (*end == '-') {
          p = end + 1;
          last = std::strtoul(p, &end, 10);
          if (end == p || last < first) break;
        }
        count += static_cast<unsigned>(last - first + 1);
        if (*end != ',') break;
        p = end + 1;
      }
    }
    std::fclose(in);
  }
  return count > 0 ? count : std::thread::hardware_concurrency();
}

}  // namespace

int WaitLoadFactor() {
  if (const char* scale = std::getenv("TARVOLEN_TEST_WAIT_SCALE")) {
    char* end = nullptr;
    double value = std::strtod(scale, &end);
    // The whole text must be a number, so "3x" fails; a NaN fails both comparisons, and the upper
    // bound keeps the conversion to int in range.
    if (end != scale && *end == '\0' && value >= 1 && value <= 1000) {
      return static_cast<int>(std::ceil(value));
    }
  }
  const double load = LoadAverage();
  const unsigned processors = AllowedProcessors();
  if (load <= 0 || processors == 0) return 1;
  // A load of 5.2 on 2 processors gives 2.6, so 3; a load of 40 gives 20, which is cut to 8.
  const int factor = static_cast<int>(std::ceil(load / processors));
  if (factor < 1) return 1;
  return factor < kLargestLoadFactor ? factor : kLargestLoadFactor;
}

int WaitLimitMs(int quiet_ms) {
  // Multiplied as long long, since the product may not fit an int.
  const long long limit = static_cast<long long>(quiet_ms) * WaitLoadFactor();
  return limit < INT_MAX ? static_cast<int>(limit) : INT_MAX;
}

std::string WaitLimitText(int limit_ms, int quiet_ms) {
  std::string text = std::to_string(limit_ms) + " ms";
  if (limit_ms != quiet_ms && quiet_ms > 0) {
    // The factor is worked out from the two limits, not read again, as the load may have changed
    // since.
    text += " (" + std::to_string(quiet_ms) + " ms on a quiet machine, times " +
            std::to_string(limit_ms / quiet_ms) + " for the load)";
  }
  return text;
}

}  // namespace tarvolen::testing
