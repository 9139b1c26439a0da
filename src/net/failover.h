#ifndef TARVOLEN_NET_FAILOVER_H_
#define TARVOLEN_NET_FAILOVER_H_

#include <cstdint>
#include <functional>

#include "net/http_fetch.h"

namespace tarvolen {

struct ServerList;

// The pauses between the cycles of a fetch without a retry limit.
inline constexpr uint32_t kFirstRetryWaitMs = 1000;
inline constexpr uint32_t kLongestRetryWaitMs = 60000;

// Fetches `local_name` with FetchFile from the servers of `servers` in
// rotation, index 1 first and index 0 last in every cycle, until one fetch
// succeeds (true). A failed cycle adds "Warning: Could not download <display
// name>, retrying..." and starts the next, at once when there is a limit;
// once more cycles have failed than `retry_limit` allows (strictly: a count
// equal to the limit still retries) it adds "..., giving up..." and returns
// false. A limit of 0 retries for ever, and then every failed cycle from the
// second on is followed by a pause on the context's clock: kFirstRetryWaitMs,
// doubling with each further cycle up to kLongestRetryWaitMs, each multiplied
// by 0.5 + the clock's RandomFraction() (so 0.5 to 1.5 times). An empty list
// returns false at once, silently. The context's check_by_range holds for
// the first cycle only: every later one sends the classic request, so that
// a server that answers the check's Range wrongly still delivers the file
// whole. Worker thread only.
bool FetchWithFailover(const FetchContext& context, const ServerList& servers,
                       const char* display_name, const char* local_name,
                       int check_size, int retry_limit);

// One attempt at one server: true when it succeeded.
using ServerAttempt = std::function<bool(const ServerEntry& server)>;

// The rotation of FetchWithFailover with `attempt` in place of its FetchFile
// call: the same order of servers, cycles, warnings (naming `display_name`),
// limit and pauses, and the same result. Worker thread only.
bool TryServersWithFailover(const FetchContext& context,
                            const ServerList& servers, const char* display_name,
                            int retry_limit, const ServerAttempt& attempt);

}  // namespace tarvolen

#endif  // TARVOLEN_NET_FAILOVER_H_
