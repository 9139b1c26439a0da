// tarvolen-publish prune: removes the objects of a site's store that no
// recent manifest names.

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "publish/commands.h"
#include "publish/manifest_commands.h"
#include "publish/object_store_files.h"
#include "publish/options.h"
#include "trust/manifest.h"
#include "trust/object_store.h"
#include "util/decimal.h"
#include "util/whole_file.h"

namespace tarvolen::publish {

namespace fs = std::filesystem;

namespace {

constexpr char kPruneUsage[] =
    "usage: tarvolen-publish prune --keep N SITE_DIR\n"
    "\n"
    "Removes from SITE_DIR/objects/ every object (<sha256>.qar,\n"
    "<sha256>.blocks) that none of the manifests of the last N sign runs on\n"
    "the site names, as SITE_DIR/tarvolen-publish.history records them, nor\n"
    "the site's tarvolen.manifest. Nothing outside objects/ is touched. Keep\n"
    "at least 2 while launchers may still hold the previous manifest, and\n"
    "remove the objects from the servers only after the new manifest is up.\n";

// "<64 lower-case hex digits>.qar" or ".blocks".
bool IsObjectName(const std::string& name) {
  // The whole rest from the first dot must be a known suffix, so a name ending in ".qar.tmp" is no
  // object. Without a dot, npos fails the test for 64 as well.
  const size_t dot = name.find('.');
  if (dot != 64) return false;
  const std::string suffix = name.substr(dot);
  if (suffix != ".qar" && suffix != ".blocks") return false;
  for (size_t i = 0; i < dot; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

int RunPrune(const std::vector<std::string>& arguments) {
  Options options;
  std::string error;
  if (!ParseOptions(arguments, {"--keep"}, &options, &error)) {
    return UsageError("prune", error);
  }
  if (options.help) return Help(kPruneUsage);
  const std::string* keep_text = options.Find("--keep");
  int64_t keep = 0;
  // The upper bound also keeps the cast to int below from losing digits.
  if (keep_text == nullptr || !ParseDecimal(*keep_text, &keep) || keep < 1 ||
      keep > 1000000) {
    return UsageError("prune", "give --keep N, a number of sign runs from 1");
  }
  if (options.operands.size() != 1) {
    return UsageError("prune", "give exactly one SITE_DIR");
  }
  const std::string& site = options.operands[0];
  std::set<std::string> kept;
  // When the names cannot be gathered the run ends here, before anything is removed.
  if (!RecentObjectNames(site, static_cast<int>(keep), &kept, &error)) {
    return Fail("prune", error);
  }
  // What the site's manifest names stays whatever the record says.
  std::string text;
  Manifest manifest;
  if (ReadWholeFile(fs::path(site) / kManifestFile, &text) &&
      ParseManifest(text, &manifest, &error)) {
    for (const ManifestFile& file : manifest.files) {
      const std::string name = ObjectFileName(file.name, file.digest);
      // A file with no object name of its own adds nothing to the set.
      if (!name.empty()) kept.insert(name);
    }
  }
  const fs::path folder = fs::path(site) / kObjectFolder;
  std::error_code code;
  // Removal waits until the folder has been read to its end: a read error then removes nothing,
  // and the folder does not change under its iterator.
  std::vector<fs::path> unnamed;
  size_t held = 0;
  for (fs::directory_iterator it(folder, code), end; !code && it != end;
       it.increment(code)) {
    const std::string name = it->path().filename().string();
    // An error code of its own: an entry whose type cannot be read is skipped and does not end the
    // loop as a folder error would.
    std::error_code type_code;
    if (!IsObjectName(name) || !it->is_regular_file(type_code)) continue;
    ++held;
    if (kept.count(name) == 0) unnamed.push_back(it->path());
  }
  // The loop ends at the last entry or on an error; only the code tells them apart.
  if (code) return Fail("prune", "cannot read " + folder.string());
  for (const fs::path& path : unnamed) {
    // remove returns false without an error when the file is already gone, and that also ends the
    // run. Objects removed before it stay removed.
    if (!fs::remove(path, code) || code) {
      return Fail("prune", "cannot remove " + path.string());
    }
  }
  // Only object names were counted: 10 held with 3 unnamed prints 3 removed, 7 kept.
  std::printf("%s: removed %zu objects, kept %zu\n", folder.string().c_str(),
              unnamed.size(), held - unnamed.size());
  return 0;
}

}  // namespace tarvolen::publish
