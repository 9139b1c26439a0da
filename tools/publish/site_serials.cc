/*
 * Compares the manifest serials of two site folders and builds a warning sentence when they run
 * backwards; a manifest that cannot be read or parsed yields no warning.
 */
#include "publish/site_serials.h"

#include <cstdint>

#include "publish/regular_file.h"
#include "trust/manifest.h"

namespace tarvolen::publish {

namespace {

// Drops the failure text and sets `*serial` only after a successful parse.
bool ReadSerial(const std::string& site, int64_t* serial) {
  std::string text;
  std::string error;
  Manifest manifest;
  if (!ReadRegularFile(site + "/" + kManifestFile, kManifestMaxSize, &text,
                       &error) ||
      !ParseManifest(text, &manifest, &error)) {
    return false;
  }
  *serial = manifest.serial;
  return true;
}

}  // namespace

std::string SwappedSites(const std::string& old_site,
                         const std::string& new_site) {
  int64_t old_serial = 0;
  int64_t new_serial = 0;
  // Equal serials pass: old 7 and new 7 give "", old 8 and new 7 the sentence. `new_site` is not
  // read when `old_site` fails.
  if (!ReadSerial(old_site, &old_serial) ||
      !ReadSerial(new_site, &new_serial) || old_serial <= new_serial) {
    return "";
  }
  return old_site + "/" + kManifestFile + " has serial " +
         std::to_string(old_serial) + ", higher than " + new_site + "'s " +
         std::to_string(new_serial) +
         ": are OLD_SITE and NEW_SITE swapped? (launchers with keys that "
         "took serial " +
         std::to_string(old_serial) + " refuse serial " +
         std::to_string(new_serial) + ")";
}

}  // namespace tarvolen::publish
