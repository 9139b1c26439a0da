#include "net/failover.h"

#include <algorithm>
#include <cstdint>

#include "net/server_list.h"
#include "platform/clock.h"
#include "report/reporter.h"

namespace tarvolen {

namespace {

// The pause after `failed_cycles` failed cycles of a fetch without a limit:
// none after the first, then kFirstRetryWaitMs doubling up to
// kLongestRetryWaitMs, times a factor of 0.5 + the clock's random fraction.
void WaitBeforeRetry(Clock& clock, int failed_cycles) {
  if (failed_cycles < 2) return;
  uint32_t base = kLongestRetryWaitMs;
  // Keeps the shift in range: at most 1000 << 15 = 32768000, which fits uint32_t. The cap is
  // reached at the eighth failed cycle, where 1000 << 6 = 64000 becomes 60000.
  if (failed_cycles - 2 < 16) {
    base = std::min<uint32_t>(kFirstRetryWaitMs << (failed_cycles - 2),
                              kLongestRetryWaitMs);
  }
  const double factor = 0.5 + clock.RandomFraction();
  // Adding 0.5 rounds to the nearest millisecond.
  clock.Sleep(static_cast<uint32_t>(base * factor + 0.5));
}

}  // namespace

bool FetchWithFailover(const FetchContext& context, const ServerList& servers,
                       const char* display_name, const char* local_name,
                       int check_size, int retry_limit) {
  // The check bytes alone are asked for in the first cycle only, so that
  // servers whose Range answers are wrong still deliver the file whole.
  FetchContext attempt_context = context;
  int attempts = 0;
  return TryServersWithFailover(context, servers, display_name, retry_limit,
                                [&](const ServerEntry& server) {
                                  if (attempts++ == servers.count)
                                    attempt_context.check_by_range = false;
                                  return FetchFile(attempt_context,
                                                   display_name, local_name,
                                                   server, check_size);
                                });
}

bool TryServersWithFailover(const FetchContext& context,
                            const ServerList& servers, const char* display_name,
                            int retry_limit, const ServerAttempt& attempt) {
  const int n = servers.count;
  // Also protects the modulo below from a zero count.
  if (n <= 0) return false;
  // Starting from 0 makes index 1 the first, or 0 in a list of one. A full cycle ends on 0 again.
  int last = 0;
  int cycles = 0;
  for (;;) {
    int index = (last + 1) % n;
    for (int tried = 0; tried < n; ++tried) {
      last = index;
      if (attempt(servers.entries[index])) return true;
      index = (index + 1) % n;
    }
    // `cycles` does not yet count the cycle that just failed, so a limit of 5 gives up after the
    // seventh.
    if (retry_limit != 0 && cycles > retry_limit) {
      ReportProblem(context.reporter,
                    "Warning: Could not download %s, giving up...",
                    display_name);
      return false;
    }
    ReportProblem(context.reporter,
                  "Warning: Could not download %s, retrying...", display_name);
    ++cycles;
    if (retry_limit == 0) WaitBeforeRetry(context.clock, cycles);
  }
}

}  // namespace tarvolen
