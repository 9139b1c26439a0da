#ifndef TARVOLEN_TESTS_SUPPORT_WINE_H_
#define TARVOLEN_TESTS_SUPPORT_WINE_H_

#include <functional>
#include <string>

namespace tarvolen::testing {

// The Windows build's way to the Unix side when it runs under Wine.

// True when this process runs under Wine.
bool UnderWine();

// The Unix path (UTF-8) of a Windows path, or empty when there is none or
// the process does not run under Wine.
std::string UnixPath(const std::wstring& windows_path);

// Runs a Unix shell command (UTF-8) and waits up to 20 seconds (on a quiet
// machine: WaitLimitMs) until `done()` holds: Wine gives no handle of a Unix
// process, so what it leaves behind is the only sign that it ended. True when
// `done()` came to hold.
bool RunUnixCommand(const std::string& command,
                    const std::function<bool()>& done);

// `text` as one word of a Unix shell command.
std::string ShellWord(const std::string& text);

}  // namespace tarvolen::testing

#endif  // TARVOLEN_TESTS_SUPPORT_WINE_H_
