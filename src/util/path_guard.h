#ifndef TARVOLEN_UTIL_PATH_GUARD_H_
#define TARVOLEN_UTIL_PATH_GUARD_H_

#include <string>
#include <string_view>

namespace tarvolen {

// True when `path` names a file or folder inside the game folder (the
// working directory): not empty, not absolute (no drive letter and ":", no
// leading "/" or "\") and without a ".." component, "/" and "\" both
// separating components. Judges the text only; nothing on disk is read.
bool StaysInGameFolder(std::string_view path);

// What makes a path from a site unfit to name a file of the game folder. A
// site is written once for every platform, so each fault counts everywhere.
enum class PathFault {
  kNone,
  kOutside,       // StaysInGameFolder refuses it
  kNotPrintable,  // a byte outside printable ASCII (0x20 to 0x7E)
  kColon,         // a ":" (on Windows a drive or an NTFS stream)
  kDeviceName,    // a component that Windows takes for a device
  kDotOrBlank,    // a component other than "." ends in "." or " "
};

// The first fault of `path` in the order above, or kNone. Text only.
PathFault FindPathFault(std::string_view path);

// What the fault is, for messages: "is absolute or has a \"..\" component".
const char* PathFaultText(PathFault fault);

// True when a file name (one component) is CON, PRN, AUX, NUL, COM1 to
// COM9, LPT1 to LPT9, CONIN$ or CONOUT$ in any letter case, alone or before
// a "." (an extension) and with any blanks before that: the names Windows
// opens as devices in every folder.
bool IsDeviceName(std::string_view component);

// `path` with every byte outside printable ASCII written as "\xNN" (two
// lower-case hex digits), so that a message naming it stays one plain line.
std::string PrintablePath(std::string_view path);

}  // namespace tarvolen

#endif  // TARVOLEN_UTIL_PATH_GUARD_H_
