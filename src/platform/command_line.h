#ifndef TARVOLEN_PLATFORM_COMMAND_LINE_H_
#define TARVOLEN_PLATFORM_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace tarvolen {

// The launcher's own command line as the Windows start-up code passes it to
// WinMain: everything after the program name (which ends at the first blank
// or control character outside double quotes) and the blanks and control
// characters that follow it. Kept exactly, trailing blanks included.
std::string CommandLineTail(const char* command_line);

// Joins arguments into one command-line text with single spaces, quoting
// each argument by the Windows rules where it needs it, so that
// SplitCommandLine gives the same arguments back.
std::string JoinArguments(const std::vector<std::string>& arguments);

// Splits a command-line text into arguments by the rules of the Microsoft C
// runtime: the first argument (the program) ends at a blank outside quotes
// and takes no escapes; after it, blanks separate, double quotes group,
// 2n backslashes before a quote give n backslashes and the quote groups,
// 2n+1 give n and a literal quote, and "" inside quotes is a literal quote.
std::vector<std::string> SplitCommandLine(const std::string& command_line);

}  // namespace tarvolen

#endif  // TARVOLEN_PLATFORM_COMMAND_LINE_H_
