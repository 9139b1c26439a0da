#include "util/path_guard.h"

namespace tarvolen {

namespace {

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool IsSafeEntryName(const char* name) {
  if (IsSeparator(name[0])) return false;
  if (IsAsciiLetter(name[0]) && name[1] == ':') return false;
  const char* component = name;
  for (const char* p = name;; ++p) {
    if (*p == '\0' || IsSeparator(*p)) {
      if (p - component == 2 && component[0] == '.' && component[1] == '.') {
        return false;
      }
      if (*p == '\0') return true;
      component = p + 1;
    }
  }
}

}  // namespace tarvolen
