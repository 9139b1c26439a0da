#include "net/failover.h"

#include "net/server_list.h"
#include "report/reporter.h"

namespace tarvolen {

bool FetchWithFailover(const FetchContext& context, const ServerList& servers,
                       const char* display_name, const char* local_name,
                       int check_size, int retry_limit) {
  const int n = servers.count;
  if (n <= 0) return false;
  int last = 0;
  int cycles = 0;
  for (;;) {
    int index = (last + 1) % n;
    for (int tried = 0; tried < n; ++tried) {
      last = index;
      if (FetchFile(context, display_name, local_name, servers.entries[index],
                    check_size)) {
        return true;
      }
      index = (index + 1) % n;
    }
    if (retry_limit != 0 && cycles > retry_limit) {
      ReportProblem(context.reporter,
                    "Warning: Could not download %s, giving up...",
                    display_name);
      return false;
    }
    ReportProblem(context.reporter,
                  "Warning: Could not download %s, retrying...", display_name);
    ++cycles;
  }
}

}  // namespace tarvolen
