#include <cstdlib>

#include "platform/environment.h"

namespace tarvolen {

namespace {

class PosixEnvironment final : public Environment {
 public:
  std::optional<std::string> Variable(const char* name) override {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  // A proxy for the whole system is an environment variable here.
  std::optional<SystemProxy> UserSystemProxy() override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<Environment> NewNativeEnvironment() {
  return std::make_unique<PosixEnvironment>();
}

}  // namespace tarvolen
