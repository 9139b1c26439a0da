#ifndef TARVOLEN_APP_POSIX_TERMINAL_TEXT_H_
#define TARVOLEN_APP_POSIX_TERMINAL_TEXT_H_

#include <string>
#include <string_view>

namespace tarvolen {

// `text` as it may be written to a terminal: every control character but
// the line feed and the tab (C0 controls, DEL, and C1 controls, whether a
// byte of their own or UTF-8 encoded) is shown as "\xNN" per byte, so no
// escape sequence, bell or carriage return of a command file, an entry name
// or a server reply acts on the terminal. Everything else passes unchanged:
// printable ASCII, whole UTF-8 characters and bytes of an 8-bit code page.
std::string TerminalText(std::string_view text);

}  // namespace tarvolen

#endif  // TARVOLEN_APP_POSIX_TERMINAL_TEXT_H_
