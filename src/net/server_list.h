#ifndef TARVOLEN_NET_SERVER_LIST_H_
#define TARVOLEN_NET_SERVER_LIST_H_

#include <cstdint>
#include <string>

#include "net/proxy.h"

namespace tarvolen {

class Sockets;
struct Reporter;

// One download server, resolved when it was added unless it is reached
// through a proxy.
struct ServerEntry {
  std::string host;      // as written: sent as Host and shown in messages
  uint32_t address = 0;  // IPv4, network byte order; 0 only with a proxy
  int32_t port = 0;
  std::string path;      // request path prefix, begins with "/"
  // The proxy the server is reached through; an empty host: directly.
  ProxyAddress proxy;
};

// The download servers in insertion order, and the proxy that servers added
// from now on are reached through. Clearing the list keeps the proxy.
struct ServerList {
  static constexpr int kCapacity = 20;
  ServerEntry entries[kCapacity];
  int count = 0;
  ProxyRoute proxy;
};

// Appends a server unless the list is full (false at once: no lookup, no
// message). With the list's proxy in use, a host the proxy does not exempt
// is added by name, with no status, no lookup and no message: the proxy
// resolves it. Otherwise a host that is not a dotted IPv4 address shows the status
// "Lookup up host: <host>" and is resolved to its first IPv4 address; one
// that cannot be resolved, or gives the address 0 (0.0.0.0 included), adds
// the problem "Warning: Cannot find host: <host>" and returns false. Blocks
// while resolving. Worker thread only.
bool AddServer(Sockets& sockets, Reporter& reporter, ServerList& list,
               const char* host, int32_t port, const char* path);

// Parses host[:port][/path] and adds it as AddServer does. The port is the
// value of the digits that start the port text (0 without any), 80 without a
// colon; the path runs from the "/" after the host or port to the end, "/"
// without one, and always ends in "/". A port above 65535 adds nothing and
// looks nothing up: it adds the problem "Warning: Invalid port in server:
// <spec>" (unless the list is full, which stays silent).
void AddServerSpec(Sockets& sockets, Reporter& reporter, ServerList& list,
                   const char* spec);

// Empties the list, from the last entry to the first.
void ClearServers(ServerList& list);

}  // namespace tarvolen

#endif  // TARVOLEN_NET_SERVER_LIST_H_
