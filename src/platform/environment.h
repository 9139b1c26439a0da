#ifndef TARVOLEN_PLATFORM_ENVIRONMENT_H_
#define TARVOLEN_PLATFORM_ENVIRONMENT_H_

#include <memory>
#include <optional>
#include <string>

namespace tarvolen {

// The proxy the user has set for the whole system, as the system words it.
struct SystemProxy {
  // "host:port", or a list "http=host:port;https=host:port;..." by scheme.
  std::string server;
  // The hosts reached directly, separated by ";" (or blanks): names,
  // "*.domain" patterns and "<local>".
  std::string bypass;
};

// What the launcher reads from its surroundings besides files: environment
// variables and the user's system proxy settings. Any thread.
class Environment {
 public:
  virtual ~Environment() = default;

  // The value of the environment variable `name`; absent when it is not set.
  virtual std::optional<std::string> Variable(const char* name) = 0;

  // The user's system proxy when one is switched on; absent otherwise and on
  // systems without such a setting.
  virtual std::optional<SystemProxy> UserSystemProxy() = 0;
};

std::unique_ptr<Environment> NewNativeEnvironment();

}  // namespace tarvolen

#endif  // TARVOLEN_PLATFORM_ENVIRONMENT_H_
