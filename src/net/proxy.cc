/*
 * Decides which hosts are reached without a proxy and writes the request target for those that go
 * through one. ParseNoProxy cuts the comma list into cleaned entries, and ProxyExempts compares
 * each entry with the right-hand end of the host. That comparison relies on the cleaning, as a
 * blank or a leading dot left in an entry would spoil the match. No state is kept between calls.
 */
#include "net/proxy.h"

namespace tarvolen {

namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> ParseNoProxy(std::string_view text) {
  std::vector<std::string> entries;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    std::string_view entry = text.substr(0, comma);
    // Without a comma the whole rest is consumed; npos + 1 would wrap to 0 and the loop would not
    // end.
    text.remove_prefix(comma == std::string_view::npos ? text.size()
                                                       : comma + 1);
    while (!entry.empty() && IsBlank(entry.front())) entry.remove_prefix(1);
    while (!entry.empty() && IsBlank(entry.back())) entry.remove_suffix(1);
    if (!entry.empty() && entry.front() == '.') entry.remove_prefix(1);
    if (!entry.empty()) entries.emplace_back(entry);
  }
  return entries;
}

bool ProxyExempts(const std::vector<std::string>& exempt,
                  std::string_view host) {
  for (const std::string& entry : exempt) {
    if (entry == "*") return true;
    // Keeps the subtraction below from wrapping.
    if (host.size() < entry.size()) continue;
    const std::string_view tail = host.substr(host.size() - entry.size());
    if (!EqualsIgnoringCase(tail, entry)) continue;
    // Equal sizes are tested first, so the index cannot wrap. For the entry "example.org",
    // "a.example.org" has its dot at 13 - 11 - 1 = 1, while "badexample.org" has a 'd' at 2.
    if (host.size() == entry.size() ||
        host[host.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::string AbsoluteTarget(const std::string& host, int port,
                           std::string_view path) {
  std::string target = "http://" + host;
  // GCC 12 takes this concatenation for an overlapping copy inside
  // libstdc++ (-Wrestrict): a false alarm of that compiler.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  if (port != 80) target += ":" + std::to_string(port);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  target += path;
  return target;
}

}  // namespace tarvolen
