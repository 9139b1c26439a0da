/*
 * Splits a path by taking the drive off the front, then searching from the back for the extension
 * and the last separator. What follows the drive is cut to 260 characters before the searches, so
 * a separator or dot beyond that is not found. LowerPathParts folds an already split path in
 * place.
 */
#include "archive/path_parts.h"

#include <cstring>

#include "util/text.h"

namespace tarvolen {

namespace {

std::string Cut(const std::string& text, size_t capacity) {
  return text.size() > capacity ? text.substr(0, capacity) : text;
}

}  // namespace

PathParts SplitPath(const char* path) {
  PathParts parts;
  if (path == nullptr || *path == '\0') return parts;
  size_t length = std::strlen(path);
  parts.full.assign(path, length < PathParts::kFullCapacity
                              ? length
                              : PathParts::kFullCapacity);
  // A lone "." or "\" is a file name as it stands.
  if (length == 1) {
    parts.file_name = path;
    return parts;
  }
  const char* rest = path;
  if (IsAsciiLetter(path[0]) && path[1] == ':') {
    parts.drive.assign(path, 2);
    rest = path + 2;
    if (*rest == '\0') return parts;
  }
  std::string copy = Cut(rest, PathParts::kFullCapacity);
  // rest is not empty here, so size() - 1 cannot wrap.
  for (size_t i = copy.size() - 1; i >= 1; --i) {
    if (copy[i] == '\\') break;
    if (copy[i] == '.') {
      parts.extension = Cut(copy.substr(i), PathParts::kExtensionCapacity);
      // For "a\b\c.d.e" this leaves "a\b\c.d" for the separator search.
      copy.resize(i);
      break;
    }
  }
  for (size_t i = copy.size() - 1; i >= 1; --i) {
    if (copy[i] == '\\') {
      parts.file_name =
          Cut(copy.substr(i + 1), PathParts::kFileNameAfterSeparatorCapacity);
      parts.directory = Cut(copy.substr(0, i), PathParts::kDirectoryCapacity);
      return parts;
    }
  }
  parts.file_name = Cut(copy, PathParts::kFileNameCapacity);
  return parts;
}

void LowerPathParts(PathParts* parts) {
  AsciiLowerInPlace(&parts->drive);
  AsciiLowerInPlace(&parts->directory);
  AsciiLowerInPlace(&parts->file_name);
  AsciiLowerInPlace(&parts->extension);
  AsciiLowerInPlace(&parts->full);
}

}  // namespace tarvolen
