// The deployment settings of one launcher. Compiled once per launcher, with
// the folder of that launcher's generated tarvolen_settings.h first on the
// include path (tarvolen_add_settings, CMakeLists.txt).
#include "util/deployment_settings.h"

#include "tarvolen_settings.h"

namespace tarvolen::deployment {

const std::span<const WebHost> kWebHosts = settings::kWebHosts;
const WebHost kFallbackWebServer = settings::kFallbackWebServer;
const char* const kFallbackGameServer = settings::kFallbackGameServer;
const char* const kDefaultClient = settings::kDefaultClient;
const char* const kOsName = settings::kOsName;
const char* const kArchName = settings::kArchName;
const int kPublicKeyCount = settings::kPublicKeyCount;
const std::span<const unsigned char[32]> kPublicKeys(settings::kPublicKeys,
                                                     kPublicKeyCount);
const char* const kSiteName = settings::kSiteName;
const bool kInstallIncremental = settings::kInstallIncremental;

}  // namespace tarvolen::deployment
