#include "app/proxy_choice.h"

#include <optional>
#include <string>

#include "platform/environment.h"
#include "report/reporter.h"

namespace tarvolen {

namespace {

// The value of `lower`, else of `upper`; absent when neither is set.
std::optional<std::string> VariableOf(Environment& environment,
                                      const char* lower, const char* upper) {
  std::optional<std::string> value = environment.Variable(lower);
  if (!value) value = environment.Variable(upper);
  return value;
}

// Reads a proxy of a variable or the system: "http://HOST[:PORT]" or
// "HOST[:PORT]". `source` names it in a problem line.
std::optional<ProxyAddress> ReadProxy(std::string_view value,
                                      const char* source, Reporter& reporter) {
  std::string text(value);
  if (text.find("://") == std::string::npos) text = "http://" + text;
  ProxyAddress address;
  switch (ParseProxyValue(text, &address)) {
    case ProxyValue::kAddress:
      return address;
    case ProxyValue::kCredentials:
      // The value is not repeated: it holds a password.
      ReportProblem(reporter,
                    "Warning: %s: a proxy address with credentials is not "
                    "supported; the proxy is not used",
                    source);
      return std::nullopt;
    case ProxyValue::kNone:
    case ProxyValue::kMalformed:
      break;
  }
  ReportProblem(reporter,
                "Warning: %s \"%s\" is not http://HOST:PORT; the proxy is "
                "not used",
                source, std::string(value).c_str());
  return std::nullopt;
}

bool IsSeparator(char c) { return c == ';' || c == ' ' || c == '\t'; }

}  // namespace

std::string_view SystemHttpProxy(std::string_view server) {
  if (server.find('=') == std::string_view::npos) return server;
  while (!server.empty()) {
    const size_t end = server.find(';');
    std::string_view entry = server.substr(0, end);
    server.remove_prefix(end == std::string_view::npos ? server.size()
                                                       : end + 1);
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    if (entry.size() > 5 &&
        (entry.substr(0, 5) == "http=" || entry.substr(0, 5) == "HTTP=")) {
      return entry.substr(5);
    }
  }
  return std::string_view();
}

std::vector<std::string> SystemBypassEntries(std::string_view bypass) {
  std::vector<std::string> entries;
  while (!bypass.empty()) {
    while (!bypass.empty() && IsSeparator(bypass.front())) {
      bypass.remove_prefix(1);
    }
    size_t end = 0;
    while (end < bypass.size() && !IsSeparator(bypass[end])) ++end;
    std::string_view entry = bypass.substr(0, end);
    bypass.remove_prefix(end);
    if (entry.size() > 2 && entry.substr(0, 2) == "*.") entry.remove_prefix(2);
    if (entry.empty() || entry.find('*') != std::string_view::npos ||
        entry.front() == '<') {
      continue;
    }
    entries.emplace_back(entry);
  }
  return entries;
}

ProxyRoute ChooseProxy(const PlayerSettings& settings, Environment& environment,
                       Reporter& reporter) {
  ProxyRoute route;
  std::optional<ProxyAddress> address;
  std::vector<std::string> bypass;
  if (settings.proxy == PlayerSettings::Proxy::kNone) return route;
  if (settings.proxy == PlayerSettings::Proxy::kAddress) {
    address = settings.proxy_address;
  } else if (std::optional<std::string> variable = VariableOf(
                 environment, kHttpProxyVariable, kHttpProxyVariableUpper);
             variable && !variable->empty()) {
    const char* source = environment.Variable(kHttpProxyVariable)
                             ? kHttpProxyVariable
                             : kHttpProxyVariableUpper;
    address = ReadProxy(*variable, source, reporter);
  } else if (std::optional<SystemProxy> system =
                 environment.UserSystemProxy()) {
    const std::string_view server = SystemHttpProxy(system->server);
    if (!server.empty()) {
      address = ReadProxy(server, "the system proxy setting", reporter);
      bypass = SystemBypassEntries(system->bypass);
    }
  }
  if (!address) return route;
  route.used = true;
  route.address = *address;
  if (std::optional<std::string> no_proxy =
          VariableOf(environment, kNoProxyVariable, kNoProxyVariableUpper)) {
    route.exempt = ParseNoProxy(*no_proxy);
  }
  route.exempt.insert(route.exempt.end(), bypass.begin(), bypass.end());
  return route;
}

}  // namespace tarvolen
