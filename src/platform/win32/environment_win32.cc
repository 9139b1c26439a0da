#include <windows.h>
#include <winhttp.h>

#include <vector>

#include "platform/environment.h"

namespace tarvolen {

namespace {

// UTF-16 text of the system settings as the launcher's narrow text; the
// names and addresses of proxies are ASCII.
std::string Narrow(const wchar_t* text) {
  if (text == nullptr) return std::string();
  int size =
      WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, narrow.data(), size, nullptr,
                      nullptr);
  narrow.resize(static_cast<size_t>(size - 1));
  return narrow;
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

  // The Internet settings of the current user (what the system's proxy
  // dialog sets): a proxy given there, not an automatic configuration.
  std::optional<SystemProxy> UserSystemProxy() override {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
    SystemProxy proxy;
    proxy.server = Narrow(config.lpszProxy);
    proxy.bypass = Narrow(config.lpszProxyBypass);
    for (LPWSTR text :
         {config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass}) {
      if (text != nullptr) GlobalFree(text);
    }
    if (proxy.server.empty()) return std::nullopt;
    return proxy;
  }
};

}  // namespace

std::unique_ptr<Environment> NewNativeEnvironment() {
  return std::make_unique<Win32Environment>();
}

}  // namespace tarvolen
