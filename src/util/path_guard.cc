#include "util/path_guard.h"

#include "util/text.h"

namespace tarvolen {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool StaysInGameFolder(std::string_view path) {
  if (path.empty() || IsSeparator(path[0])) return false;
  if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':') {
    return false;
  }
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace tarvolen
