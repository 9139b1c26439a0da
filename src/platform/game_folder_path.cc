/*
 * Takes a relative path apart in one pass from left to right, refusing whatever could lead out of
 * the game folder.
 */
#include "platform/game_folder_path.h"

namespace tarvolen {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool SplitGameFolderPath(std::string_view path, GameFolderPath* parts) {
  parts->folders.clear();
  parts->name.clear();
  if (path.empty() || IsSeparator(path[0])) return false;
  if (path.size() >= 2 && IsLetter(path[0]) && path[1] == ':') return false;
  size_t start = 0;
  // The bound includes the end so that a trailing separator yields one more, empty component: for
  // "sub/" the second round starts at 4, the size, and returns false.
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::string_view component = path.substr(start, end - start);
    if (component == "..") return false;
    bool last = end == path.size();
    if (component.empty() || component == ".") {
      if (last) return false;
    } else if (last) {
      parts->name = component;
    } else {
      parts->folders.emplace_back(component);
    }
    start = end + 1;
  }
  return true;
}

}  // namespace tarvolen
