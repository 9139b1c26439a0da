#include "net/server_list.h"

#include <limits>
#include <string>

#include "platform/sockets.h"
#include "report/reporter.h"

namespace tarvolen {

namespace {

constexpr int32_t kMaxPort = 65535;

// The value of the decimal digits at the start of `text`, 0 without any.
int32_t LeadingNumber(const std::string& text) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    // Returning at the first value past the limit keeps the 64-bit sum from overflowing, however
    // many digits follow: ten nines already give 2147483647, which the port check then rejects.
    if (value > kMax) return static_cast<int32_t>(kMax);
  }
  return static_cast<int32_t>(value);
}

}  // namespace

bool AddServer(Sockets& sockets, Reporter& reporter, ServerList& list,
               const char* host, int32_t port, const char* path) {
  if (list.count >= ServerList::kCapacity) return false;
  if (list.proxy.used && !ProxyExempts(list.proxy.exempt, host)) {
    ServerEntry& entry = list.entries[list.count++];
    entry.host = host;
    entry.address = 0;
    entry.port = port;
    entry.path = path;
    entry.proxy = list.proxy.address;
    return true;
  }
  uint32_t address = sockets.ParseDotted(host);
  bool found = true;
  if (address == kNoAddress) {
    // "Lookup up" is the launcher's text as sites and guides know it; it is
    // kept on purpose, spelling included.
    SetStatus(reporter, "Lookup up host: %s", host);
    // Should the lookup leave the address unset, this 0 makes the check below refuse the host.
    address = 0;
    found = sockets.Resolve(host, &address);
  }
  if (!found || address == 0) {
    ReportProblem(reporter, "Warning: Cannot find host: %s", host);
    return false;
  }
  ServerEntry& entry = list.entries[list.count++];
  entry.host = host;
  entry.address = address;
  entry.port = port;
  entry.path = path;
  entry.proxy = ProxyAddress{"", 0};
  return true;
}

void AddServerSpec(Sockets& sockets, Reporter& reporter, ServerList& list,
                   const char* spec) {
  const std::string text(spec);
  size_t host_end = text.find_first_of(":/");
  std::string host = text.substr(0, host_end);
  int32_t port = 80;
  // Already right when the host ends at a slash or at the end of the text; only a colon moves it.
  size_t slash = host_end;
  if (host_end != std::string::npos && text[host_end] == ':') {
    slash = text.find('/', host_end + 1);
    // Without a slash the count is far too large, and substr cuts it at the end of the text.
    port = LeadingNumber(text.substr(host_end + 1, slash - host_end - 1));
  }
  if (port > kMaxPort) {
    // Adds nothing, as an unresolvable host adds nothing; a full list stays
    // silent as it does for any server.
    if (list.count < ServerList::kCapacity) {
      ReportProblem(reporter, "Warning: Invalid port in server: %s", spec);
    }
    return;
  }
  std::string path = slash == std::string::npos ? "/" : text.substr(slash);
  if (path.back() != '/') path += '/';
  AddServer(sockets, reporter, list, host.c_str(), port, path.c_str());
}

void ClearServers(ServerList& list) {
  for (int i = list.count - 1; i >= 0; --i) {
    list.entries[i] = ServerEntry();
  }
  list.count = 0;
}

}  // namespace tarvolen
