#ifndef TARVOLEN_NET_PROXY_H_
#define TARVOLEN_NET_PROXY_H_

#include <string>
#include <string_view>
#include <vector>

namespace tarvolen {

// An HTTP proxy: host name or dotted IPv4 address, and port.
struct ProxyAddress {
  std::string host;
  int port = 80;

  bool operator==(const ProxyAddress&) const = default;
};

// Where the run's requests go: to `address` (when `used`) except for the
// hosts `exempt` names, which are reached directly.
struct ProxyRoute {
  bool used = false;
  ProxyAddress address;
  // no_proxy entries: a host name matching itself and its subdomains (a
  // leading "." dropped), or "*" matching every host.
  std::vector<std::string> exempt;

  bool operator==(const ProxyRoute&) const = default;
};

// Splits a no_proxy list at commas, dropping blanks around each entry,
// empty entries and a leading "." of each.
std::vector<std::string> ParseNoProxy(std::string_view text);

// Whether `host` is to be reached without the proxy: an entry of `exempt`
// is "*", equals the host, or is a domain the host lies in ("example.org"
// covers "a.example.org", not "badexample.org"). Letters in any case.
bool ProxyExempts(const std::vector<std::string>& exempt,
                  std::string_view host);

// The request target of `path` (which begins with "/") on `host`:`port` as
// a proxy takes it: "http://HOST[:PORT]PATH", the port only when not 80.
std::string AbsoluteTarget(const std::string& host, int port,
                           std::string_view path);

}  // namespace tarvolen

#endif  // TARVOLEN_NET_PROXY_H_
