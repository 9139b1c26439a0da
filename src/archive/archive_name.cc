/*
 * Derives an archive's served file name and its cipher key from one update name: the file name
 * from a digest of the file-name part alone, the key from the whole text.
 */
#include "archive/archive_name.h"

#include <cstdint>
#include <cstring>

#include "archive/path_parts.h"
#include "archive/sha0.h"
#include "util/text.h"

namespace tarvolen {

namespace {

constexpr size_t kKeyCapacity = 255;

}  // namespace

std::string ArchiveLocalName(const char* update_name) {
  PathParts parts = SplitPath(update_name);
  LowerPathParts(&parts);
  uint8_t digest[kSha0DigestSize];
  Sha0Digest(parts.file_name.data(), parts.file_name.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "qar";
  for (uint8_t byte : digest) {
    // High half first: the byte 0xBD becomes "bd".
    name += kHex[byte >> 4];
    name += kHex[byte & 0xF];
  }
  name += ".qar";
  return name;
}

std::string ArchiveKey(const char* update_name) {
  std::string key(update_name, strnlen(update_name, kKeyCapacity));
  AsciiLowerInPlace(&key);
  return key;
}

}  // namespace tarvolen
