#ifndef TARVOLEN_APP_PLAYER_SETTINGS_H_
#define TARVOLEN_APP_PLAYER_SETTINGS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/proxy.h"
#include "util/own_file_names.h"

namespace tarvolen {

class Files;
struct Reporter;

// The largest size of the player's settings file in the game folder,
// kPlayerSettingsFile (util/own_file_names.h).
inline constexpr size_t kMaxPlayerSettingsSize = 64 * 1024;

// The environment variable that sets a download rate limit too; the file's
// setting wins over it.
inline constexpr char kMaxDownloadRateVariable[] = "TARVOLEN_MAX_DOWNLOAD_RATE";

// What the player set. Each field is absent when nothing set it, and then
// the run goes as it would without the settings.
struct PlayerSettings {
  // "max-download-rate": bytes per second, 0 for no limit.
  std::optional<int64_t> max_download_rate;
  // "proxy": a proxy, or "none" (no proxy, whatever else names one).
  enum class Proxy { kNone, kAddress };
  std::optional<Proxy> proxy;
  ProxyAddress proxy_address;  // with Proxy::kAddress
  // "channel": the release channel the player chose (IsChannelName), taken
  // only with built-in keys and when the site's list offers it.
  std::optional<std::string> channel;

  bool operator==(const PlayerSettings&) const = default;
};

// Reads a rate: a decimal (1 to 18 digits, no sign, no leading zero but in
// "0") with an optional suffix K or k (times 1024) or M or m (times
// 1048576). False for anything else, and for rates beyond int64_t;
// `bytes_per_second` is then unchanged.
bool ParseDownloadRate(std::string_view text, int64_t* bytes_per_second);

// How a proxy value reads.
enum class ProxyValue {
  kNone,         // "none", in any case
  kAddress,      // "http://HOST[:PORT][/]", the scheme in any case
  kCredentials,  // an address with "user[:password]@" before the host
  kMalformed,
};

// Reads a proxy value; `address` takes the host and port (80 when none is
// given) of a kAddress and is unchanged otherwise. A host is letters,
// digits, "-" and "."; a port 1 to 65535.
ProxyValue ParseProxyValue(std::string_view text, ProxyAddress* address);

// Reads the text of a settings file into `settings`: ASCII lines "name =
// value" (blanks around both optional), ending in LF or CRLF; blank lines
// and lines whose first non-blank is "#" are ignored; a later line of a
// name wins. A line that is not ASCII text, has no "=", names an unknown
// setting or gives a malformed value is not applied and adds one problem
// to `problems`: "Warning: tarvolen.cfg line N: ..." (N counting from 1).
void ParsePlayerSettings(std::string_view text, PlayerSettings* settings,
                         std::vector<std::string>* problems);

// The player's settings of this run: the file kPlayerSettingsFile in the
// working folder, if there is one, over `rate_variable` (the value of
// kMaxDownloadRateVariable, null or empty when it is not set). Every problem
// of the file or the variable is reported as a "Warning: " problem line and
// that setting is not applied; a file that cannot be read or is larger
// than kMaxPlayerSettingsSize is not used at all. Without the file and the
// variable it reports nothing. Worker thread only.
PlayerSettings ReadPlayerSettings(Files& files, Reporter& reporter,
                                  const char* rate_variable);

}  // namespace tarvolen

#endif  // TARVOLEN_APP_PLAYER_SETTINGS_H_
