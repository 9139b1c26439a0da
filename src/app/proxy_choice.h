#ifndef TARVOLEN_APP_PROXY_CHOICE_H_
#define TARVOLEN_APP_PROXY_CHOICE_H_

#include <string_view>
#include <vector>

#include "app/player_settings.h"
#include "net/proxy.h"

namespace tarvolen {

class Environment;
struct Reporter;

// The environment variables naming a proxy and the hosts it exempts; each
// lower-case name is read first, its upper-case twin only when it is unset.
inline constexpr char kHttpProxyVariable[] = "http_proxy";
inline constexpr char kHttpProxyVariableUpper[] = "HTTP_PROXY";
inline constexpr char kNoProxyVariable[] = "no_proxy";
inline constexpr char kNoProxyVariableUpper[] = "NO_PROXY";

// The HTTP proxy of a system proxy setting: the whole text ("host:port"),
// or the "http=" entry of a list by scheme ("http=h:p;https=h:p"); empty
// when the list has none.
std::string_view SystemHttpProxy(std::string_view server);

// A system bypass list ("a.example;*.example.org <local>") as no_proxy
// entries: "*.domain" becomes "domain", "<local>" and other patterns with
// "*" are left out.
std::vector<std::string> SystemBypassEntries(std::string_view bypass);

// The proxy of the run, first found of: the settings file's "proxy" (where
// "none" means no proxy whatever else names one), http_proxy (else
// HTTP_PROXY), the user's system proxy. A variable or system value is
// "http://HOST[:PORT]" or "HOST[:PORT]". The exempt hosts are no_proxy's
// (else NO_PROXY's), with the system bypass list for the system proxy. A
// value that is malformed or holds credentials is one "Warning: " problem
// line and no proxy is used. Nothing set: no proxy, nothing reported.
// Worker thread only.
ProxyRoute ChooseProxy(const PlayerSettings& settings, Environment& environment,
                       Reporter& reporter);

}  // namespace tarvolen

#endif  // TARVOLEN_APP_PROXY_CHOICE_H_
