/*
 * Builds the player's settings from an environment variable and then from the settings file, so
 * the file wins where both give a rate. The text is split into lines, and each line either sets
 * one field or adds a problem, so a bad line does not stop the ones after it. The parsers for the
 * rate and the proxy return a result and report nothing themselves; ReadPlayerSettings sends the
 * collected problems to the reporter at the end. An absent file is normal and gives no warning.
 */
#include "app/player_settings.h"

#include <limits>
#include <memory>

#include "platform/files.h"
#include "report/reporter.h"
#include "trust/release_list.h"
#include "util/decimal.h"
#include "util/text.h"

namespace tarvolen {

namespace {

constexpr char kRateName[] = "max-download-rate";
constexpr char kProxyName[] = "proxy";
constexpr char kChannelName[] = "channel";
constexpr std::string_view kHttpScheme = "http://";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Printable ASCII and tabs.
bool IsAsciiText(std::string_view line) {
  for (char c : line) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // The cast keeps bytes from 0x80 up from turning negative where char is signed. A carriage
    // return is refused as well, so ParsePlayerSettings has to strip the one at a line's end
    // first.
    if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) return false;
  }
  return true;
}

bool EqualsAsciiIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Done by hand to stay independent of the locale: 'A' is 65, and 65 + 32 is 'a'.
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// Brackets are not among these, so an IPv6 address in brackets is refused as a host.
bool IsHostCharacter(char c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-' || c == '.';
}

// One line of a settings file, `number` counting from 1.
void ParseLine(std::string_view line, int number, PlayerSettings* settings,
               std::vector<std::string>* problems) {
  auto problem = [&](const std::string& text) {
    problems->push_back("Warning: tarvolen.cfg line " + std::to_string(number) +
                        ": " + text);
  };
  // Comes before the test for comments, so a comment with other characters is reported too.
  if (!IsAsciiText(line)) {
    problem("not ASCII text");
    return;
  }
  const std::string_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() == '#') return;
  // The first sign separates name and value; further ones belong to the value.
  const size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) {
    problem("not a line \"name = value\"");
    return;
  }
  const std::string_view name = Trim(trimmed.substr(0, equals));
  const std::string_view value = Trim(trimmed.substr(equals + 1));
  if (name == kRateName) {
    int64_t rate;
    if (!ParseDownloadRate(value, &rate)) {
      problem(std::string(kRateName) + " \"" + std::string(value) +
              "\" is not a number of bytes per second");
      return;
    }
    // Reached only with a valid rate: a refused one leaves the rate from the environment or an
    // earlier line, and of several valid lines the last counts.
    settings->max_download_rate = rate;
  } else if (name == kProxyName) {
    ProxyAddress address;
    switch (ParseProxyValue(value, &address)) {
      case ProxyValue::kNone:
        settings->proxy = PlayerSettings::Proxy::kNone;
        settings->proxy_address = ProxyAddress();
        return;
      case ProxyValue::kAddress:
        settings->proxy = PlayerSettings::Proxy::kAddress;
        settings->proxy_address = address;
        return;
      case ProxyValue::kCredentials:
        // The value is not repeated: it holds a password.
        problem(
            "a proxy address with credentials is not supported; the proxy "
            "is not used");
        return;
      case ProxyValue::kMalformed:
        problem(std::string(kProxyName) + " \"" + std::string(value) +
                "\" is not http://HOST:PORT or none");
        return;
    }
  } else if (name == kChannelName) {
    if (!IsChannelName(value)) {
      problem(std::string(kChannelName) + " \"" + std::string(value) +
              "\" is not a name of A-Z a-z 0-9 . _ -");
      return;
    }
    settings->channel = std::string(value);
  } else {
    problem("unknown setting \"" + std::string(name) + "\"");
  }
}

// Reads up to `limit` + 1 bytes of the file, so a longer one shows. False
// when it cannot be opened or read; `*missing` tells whether it is absent.
bool ReadCapped(Files& files, const char* path, size_t limit, std::string* text,
                bool* missing) {
  *missing = false;
  std::unique_ptr<File> file = files.Open(path, "rb");
  if (file == nullptr) {
    *missing = !files.Exists(path);
    return false;
  }
  text->assign(limit + 1, '\0');
  const size_t size = file->Read(text->data(), text->size());
  // A short read is normal at the end of a file, so only this tells an error from a small file.
  if (file->Failed()) return false;
  text->resize(size);
  return true;
}

}  // namespace

bool ParseDownloadRate(std::string_view text, int64_t* bytes_per_second) {
  int64_t multiplier = 1;
  if (!text.empty()) {
    const char suffix = text.back();
    // K and M are powers of 1024, in either case: "512K" gives 512 * 1024 = 524288. The suffix is
    // cut off before the number is parsed.
    if (suffix == 'K' || suffix == 'k') multiplier = 1024;
    if (suffix == 'M' || suffix == 'm') multiplier = 1024 * 1024;
    if (multiplier != 1) text.remove_suffix(1);
  }
  int64_t value;
  // Dividing the limit avoids the overflow that multiplying first could cause. With M the largest
  // number accepted is 8796093022207.
  if (!ParseDecimal(text, &value) ||
      value > std::numeric_limits<int64_t>::max() / multiplier) {
    return false;
  }
  *bytes_per_second = value * multiplier;
  return true;
}

ProxyValue ParseProxyValue(std::string_view text, ProxyAddress* address) {
  if (EqualsAsciiIgnoreCase(text, "none")) return ProxyValue::kNone;
  if (text.size() < kHttpScheme.size() ||
      !EqualsAsciiIgnoreCase(text.substr(0, kHttpScheme.size()), kHttpScheme)) {
    return ProxyValue::kMalformed;
  }
  std::string_view authority = text.substr(kHttpScheme.size());
  // One closing slash is allowed; with a longer path the slash ends up in the host or the port.
  if (!authority.empty() && authority.back() == '/') authority.remove_suffix(1);
  // Must come before the split at the colon. In "user:word@host:80" the first colon belongs to the
  // credentials, and the text would be called malformed, a case whose message repeats the value
  // and with it the password.
  if (authority.find('@') != std::string_view::npos) {
    return ProxyValue::kCredentials;
  }
  const size_t colon = authority.find(':');
  // Without a colon `colon` is npos, and substr then takes the whole text as the host.
  const std::string_view host = authority.substr(0, colon);
  if (host.empty()) return ProxyValue::kMalformed;
  for (char c : host) {
    if (!IsHostCharacter(c)) return ProxyValue::kMalformed;
  }
  // The default port of HTTP, kept when the address names none.
  int64_t port = 80;
  if (colon != std::string_view::npos &&
      (!ParseDecimal(authority.substr(colon + 1), &port) || port < 1 ||
       port > 65535)) {
    return ProxyValue::kMalformed;
  }
  // Written only once everything has been checked, so `address` is unchanged for every other
  // result.
  address->host = std::string(host);
  address->port = static_cast<int>(port);
  return ProxyValue::kAddress;
}

void ParsePlayerSettings(std::string_view text, PlayerSettings* settings,
                         std::vector<std::string>* problems) {
  int number = 0;
  while (!text.empty()) {
    // Blank lines and comments count too, so the number in a problem matches what an editor shows.
    ++number;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Takes the line feed along with the line, so each pass shortens the text and the loop ends. A
    // last line without a line feed takes all that is left.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Accepts files with Windows line ends; IsAsciiText would refuse the carriage return.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ParseLine(line, number, settings, problems);
  }
}

PlayerSettings ReadPlayerSettings(Files& files, Reporter& reporter,
                                  const char* rate_variable) {
  PlayerSettings settings;
  // An empty variable counts as unset and gives no warning.
  if (rate_variable != nullptr && *rate_variable != '\0') {
    int64_t rate;
    if (ParseDownloadRate(rate_variable, &rate)) {
      settings.max_download_rate = rate;
    } else {
      ReportProblem(reporter,
                    "Warning: %s \"%s\" is not a number of bytes per second; "
                    "not used",
                    kMaxDownloadRateVariable, rate_variable);
    }
  }
  std::string text;
  bool missing;
  if (!ReadCapped(files, kPlayerSettingsFile, kMaxPlayerSettingsSize, &text,
                  &missing)) {
    if (!missing) {
      ReportProblem(reporter,
                    "Warning: %s cannot be read; its settings are not used",
                    kPlayerSettingsFile);
    }
    return settings;
  }
  // ReadCapped stops one byte past the limit, so the text may be cut off here. None of it is
  // parsed, as its last line could be half a setting; the rate from the environment remains.
  if (text.size() > kMaxPlayerSettingsSize) {
    ReportProblem(reporter,
                  "Warning: %s is larger than 64 KiB; its settings are not "
                  "used",
                  kPlayerSettingsFile);
    return settings;
  }
  std::vector<std::string> problems;
  ParsePlayerSettings(text, &settings, &problems);
  for (const std::string& problem : problems) {
    // Passed as an argument and not as the format, since a problem can quote text from the file
    // that contains a percent sign.
    ReportProblem(reporter, "%s", problem.c_str());
  }
  return settings;
}

}  // namespace tarvolen
