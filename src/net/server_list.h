#ifndef TARVOLEN_NET_SERVER_LIST_H_
#define TARVOLEN_NET_SERVER_LIST_H_

#include <cstdint>
#include <string>

namespace tarvolen {

class Sockets;
struct Reporter;

// One download server, resolved when it was added.
struct ServerEntry {
  std::string host;      // as written: sent as Host and shown in messages
  uint32_t address = 0;  // IPv4, network byte order, never 0
  int32_t port = 0;
  std::string path;      // request path prefix, begins with "/"
};

// The download servers in insertion order.
struct ServerList {
  static constexpr int kCapacity = 20;
  ServerEntry entries[kCapacity];
  int count = 0;
};

}  // namespace tarvolen

#endif  // TARVOLEN_NET_SERVER_LIST_H_
