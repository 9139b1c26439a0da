/*
 * Derives the names of a site's stored objects from the digests in its manifest. ObjectPath finds
 * the file's line, and ObjectFileName turns that line into hex and suffix.
 */
#include "trust/object_store.h"

#include "util/hex_bytes.h"

namespace tarvolen {

namespace {

constexpr std::string_view kArchiveSuffix = ".qar";
constexpr std::string_view kIndexSuffix = ".blocks";

bool EndsWith(std::string_view text, std::string_view suffix) {
  // Strictly longer, so a bare ".qar" or ".blocks" does not count.
  return text.size() > suffix.size() &&
         text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

bool NamesObjectStore(const Manifest& manifest) {
  return manifest.Find(kObjectStoreFile) != nullptr;
}

std::string ObjectFileName(std::string_view name, const FileDigest& digest) {
  std::string_view suffix;
  // An index named "x.qar.blocks" ends in ".blocks" only, so it is not taken for an archive.
  if (EndsWith(name, kIndexSuffix)) {
    suffix = kIndexSuffix;
  } else if (EndsWith(name, kArchiveSuffix)) {
    suffix = kArchiveSuffix;
  } else {
    return "";
  }
  return LowerHex(digest.sha256.data(), digest.sha256.size()) +
         std::string(suffix);
}

std::string ManifestObjects::ObjectPath(const char* local_name) const {
  const ManifestFile* listed = manifest_.Find(local_name);
  if (listed == nullptr) return "";
  const std::string name = ObjectFileName(listed->name, listed->digest);
  // An empty name must stay empty here; prefixed, it would give the bare folder "objects/".
  return name.empty() ? "" : kObjectFolder + name;
}

}  // namespace tarvolen
