#ifndef TARVOLEN_NET_FAILOVER_H_
#define TARVOLEN_NET_FAILOVER_H_

#include "net/http_fetch.h"

namespace tarvolen {

struct ServerList;

// Fetches `local_name` with FetchFile from the servers of `servers` in
// rotation, index 1 first and index 0 last in every cycle, until one fetch
// succeeds (true). A failed cycle adds "Warning: Could not download <display
// name>, retrying..." and starts the next at once; once more cycles have
// failed than `retry_limit` allows (strictly: a count equal to the limit
// still retries) it adds "..., giving up..." and returns false. A limit of
// 0 retries for ever. An empty list returns false at once, silently.
// Worker thread only.
bool FetchWithFailover(const FetchContext& context, const ServerList& servers,
                       const char* display_name, const char* local_name,
                       int check_size, int retry_limit);

}  // namespace tarvolen

#endif  // TARVOLEN_NET_FAILOVER_H_
