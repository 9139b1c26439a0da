/*
 * Holds the fixed platform lists and turns a comma-separated OS/ARCH text into identities. A parse
 * walks the text item by item, splits each at its first slash and appends it once both halves pass
 * the name check, so a failure leaves the earlier items in the caller's vector.
 */
#include "publish/platform_names.h"

#include <algorithm>

namespace tarvolen::publish {

namespace {

constexpr size_t kNameMax = 9;

// Bytes from 0x80 up fail whether char is signed (then below ' ') or unsigned (then above '~').
bool IsNameByte(char c) { return c > ' ' && c <= '~' && c != '/' && c != ','; }

bool IsName(const std::string& name) {
  return !name.empty() && name.size() <= kNameMax &&
         std::all_of(name.begin(), name.end(), IsNameByte);
}

}  // namespace

std::vector<PlatformIdentity> DefaultPlatforms() {
  return {{"Win32", "x86"}, {"Linux", "x86_64"}, {"Linux", "arm64"}};
}

const std::vector<PlatformIdentity>& KnownPlatforms() {
  // Built on the first call and never deleted, so the reference stays valid even during exit.
  static const std::vector<PlatformIdentity>* const known =
      new std::vector<PlatformIdentity>{
          {"Win32", "x86"},    {"Win32", "x86_64"}, {"Linux", "x86"},
          {"Linux", "x86_64"}, {"Linux", "arm64"},  {"OSX", "x86_64"},
          {"OSX", "arm64"},
      };
  return *known;
}

std::vector<std::string> PlatformLabels(
    const std::vector<PlatformIdentity>& platforms) {
  std::vector<std::string> labels;
  for (const PlatformIdentity& platform : platforms) {
    labels.push_back(platform.Label());
  }
  return labels;
}

bool ParsePlatforms(const std::string& text,
                    std::vector<PlatformIdentity>* platforms,
                    std::string* error) {
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    // Without a further comma the count is npos - start, still at least the rest of the text, so
    // substr takes all of it.
    const std::string item = text.substr(start, comma - start);
    const size_t slash = item.find('/');
    PlatformIdentity identity;
    if (slash != std::string::npos) {
      identity = {item.substr(0, slash), item.substr(slash + 1)};
    }
    if (slash == std::string::npos || !IsName(identity.os) ||
        !IsName(identity.arch)) {
      *error =
          "--platform takes OS/ARCH such as Linux/x86_64 (names of 1 "
          "to 9 characters), not " +
          item;
      return false;
    }
    platforms->push_back(identity);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

}  // namespace tarvolen::publish
