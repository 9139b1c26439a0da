#ifndef TARVOLEN_UTIL_DEPLOYMENT_SETTINGS_H_
#define TARVOLEN_UTIL_DEPLOYMENT_SETTINGS_H_

#include <span>

// The deployment settings of the running launcher, as the code of the
// launcher reads them. They are constants of the build (its generated
// tarvolen_settings.h, cmake/Settings.cmake) that one object file per
// launcher defines (deployment_settings.cc compiled with that header), so
// the rest of the code is the same for launchers of any settings.
namespace tarvolen::deployment {

struct WebHost {
  const char* host;
  int port;
};

// Built-in web hosts that serve the main command file, in the order tried.
extern const std::span<const WebHost> kWebHosts;

// Used when no web host resolves.
extern const WebHost kFallbackWebServer;

// The game server of the fallback client arguments (dotted IPv4).
extern const char* const kFallbackGameServer;

// The client the fallback launch starts.
extern const char* const kDefaultClient;

// Names of the running platform in command-file keywords.
extern const char* const kOsName;
extern const char* const kArchName;

// Ed25519 public keys (raw bytes), one of which must have signed
// "tarvolen.manifest" before the run trusts what it downloads. With none,
// no manifest is fetched or checked. kPublicKeyCount keys.
extern const int kPublicKeyCount;
extern const std::span<const unsigned char[32]> kPublicKeys;

// The site a manifest must be signed for (its "site" line), with keys;
// empty: any site line, or none, is taken.
extern const char* const kSiteName;

// How archives are installed: false for the classic mode, true for the
// incremental mode.
extern const bool kInstallIncremental;

}  // namespace tarvolen::deployment

#endif  // TARVOLEN_UTIL_DEPLOYMENT_SETTINGS_H_
