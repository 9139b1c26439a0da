#include "platform/environment.h"

#include <windows.h>

#include <vector>

namespace tarvolen {

namespace {

constexpr char kInternetSettings[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// A string value of the open key; empty when it is missing or no string.
std::string StringValue(HKEY key, const char* name) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0) {
    return std::string();
  }
  std::vector<char> value(size + 1, '\0');
  if (RegQueryValueExA(key, name, nullptr, &type,
                       reinterpret_cast<BYTE*>(value.data()),
                       &size) != ERROR_SUCCESS) {
    return std::string();
  }
  return std::string(value.data());
}

class Win32Environment final : public Environment {
 public:
  std::optional<std::string> Variable(const char* name) override {
    DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
    if (size == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    std::vector<char> value(size);
    DWORD length = GetEnvironmentVariableA(name, value.data(), size);
    if (length >= size) return std::nullopt;
    return std::string(value.data(), length);
  }

  // The Internet settings of the current user, which the system's proxy
  // dialog keeps: ProxyEnable, ProxyServer and ProxyOverride (the bypass
  // list). An automatic configuration script is not followed.
  std::optional<SystemProxy> UserSystemProxy() override {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kInternetSettings, 0, KEY_READ,
                      &key) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    DWORD enabled = 0;
    DWORD type = 0;
    DWORD size = sizeof(enabled);
    SystemProxy proxy;
    if (RegQueryValueExA(key, "ProxyEnable", nullptr, &type,
                         reinterpret_cast<BYTE*>(&enabled),
                         &size) == ERROR_SUCCESS &&
        type == REG_DWORD && enabled != 0) {
      proxy.server = StringValue(key, "ProxyServer");
      proxy.bypass = StringValue(key, "ProxyOverride");
    }
    RegCloseKey(key);
    if (proxy.server.empty()) return std::nullopt;
    return proxy;
  }
};

}  // namespace

std::unique_ptr<Environment> NewNativeEnvironment() {
  return std::make_unique<Win32Environment>();
}

}  // namespace tarvolen
