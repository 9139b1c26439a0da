/*
 * Judges paths from a site as text and words the findings for messages. FindPathFault runs its
 * checks in the order of PathFault, starting with StaysInGameFolder; the checks on components
 * share EveryComponent. Nothing is resolved first, so "a/../x" is refused although it would end up
 * inside.
 */
#include "util/path_guard.h"

#include <cstdio>

#include "util/text.h"

namespace tarvolen {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Bytes from 0x80 up fail whether char is signed or not: they are either negative or above 0x7e.
bool IsPrintable(char c) { return c >= 0x20 && c <= 0x7e; }

// Calls `visit` with each component of `path` ("/" and "\" separate them)
// until it returns false; returns whether every call returned true.
template <typename Visit>
bool EveryComponent(std::string_view path, Visit visit) {
  size_t start = 0;
  // The "<=" also visits the empty component after a final separator: "a/" gives "a", then "" with
  // start at 2, the size.
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (!visit(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

bool EndsInDotOrBlank(std::string_view component) {
  // A lone "." stands for the current folder and is no name that could lose its dot.
  if (component.empty() || component == ".") return false;
  return component.back() == '.' || component.back() == ' ';
}

}  // namespace

bool StaysInGameFolder(std::string_view path) {
  if (path.empty() || IsSeparator(path[0])) return false;
  // Only a letter makes a drive: "1:x" passes here and is left to the colon check of
  // FindPathFault.
  if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':') {
    return false;
  }
  return EveryComponent(
      path, [](std::string_view component) { return component != ".."; });
}

bool IsDeviceName(std::string_view component) {
  // Without a dot, find gives npos and substr keeps the whole component. "aux  .h" becomes "aux"
  // once the blanks are gone.
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string lower(base);
  AsciiLowerInPlace(&lower);
  if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul" ||
      lower == "conin$" || lower == "conout$") {
    return true;
  }
  return lower.size() == 4 &&
         (lower.compare(0, 3, "com") == 0 || lower.compare(0, 3, "lpt") == 0) &&
         lower[3] >= '1' && lower[3] <= '9';
}

PathFault FindPathFault(std::string_view path) {
  if (!StaysInGameFolder(path)) return PathFault::kOutside;
  for (char c : path) {
    if (!IsPrintable(c)) return PathFault::kNotPrintable;
  }
  if (path.find(':') != std::string_view::npos) return PathFault::kColon;
  // Must come before the check for a final dot, so that "nul." is reported as a device.
  if (!EveryComponent(path, [](std::string_view component) {
        return !IsDeviceName(component);
      })) {
    return PathFault::kDeviceName;
  }
  if (!EveryComponent(path, [](std::string_view component) {
        return !EndsInDotOrBlank(component);
      })) {
    return PathFault::kDotOrBlank;
  }
  return PathFault::kNone;
}

const char* PathFaultText(PathFault fault) {
  switch (fault) {
    case PathFault::kNone:
      return "is fine";
    case PathFault::kOutside:
      return "is absolute or has a \"..\" component";
    case PathFault::kNotPrintable:
      return "has a byte outside printable ASCII";
    case PathFault::kColon:
      return "has a \":\" (a drive or a stream on Windows)";
    case PathFault::kDeviceName:
      return "names a Windows device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, "
             "CONIN$, CONOUT$)";
    case PathFault::kDotOrBlank:
      return "has a part ending in \".\" or \" \", which Windows drops";
  }
  return "is refused";
}

std::string PrintablePath(std::string_view path) {
  std::string text;
  for (char c : path) {
    if (IsPrintable(c)) {
      text.push_back(c);
    } else {
      // Room for four characters, such as \x0a, and the closing NUL.
      char escape[5];
      // Where char is signed, 0xc3 without the cast would widen to ffffffc3 and be cut to \xff.
      std::snprintf(escape, sizeof escape, "\\x%02x",
                    static_cast<unsigned char>(c));
      text += escape;
    }
  }
  return text;
}

}  // namespace tarvolen
