#ifndef TARVOLEN_APP_RELEASE_STATE_H_
#define TARVOLEN_APP_RELEASE_STATE_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "util/own_file_names.h"

namespace tarvolen {

class Files;

// What the game folder keeps of the releases a site's list names beside its
// main one (util/own_file_names.h names the files). Each record is written
// through its temporary file, as the serial states are, and a write broken
// off after the record was removed is found in the temporary file. Worker
// thread only.

// The highest serial accepted for each path, kept in kPathSerialFile as
// lines "<path> <serial>" in ascending byte order of path. A file that is
// not of that form counts as holding no serial.
using PathSerials = std::map<std::string, int64_t, std::less<>>;
PathSerials ReadPathSerials(Files& files);
bool WritePathSerials(Files& files, const PathSerials& serials);

// Reads and writes the text of kPathSerialFile; false for anything but
// that form (paths are IsReleasePath, serials 1 to 18 digits without
// leading zero but in "0").
bool ParsePathSerials(std::string_view text, PathSerials* serials);
std::string PathSerialsText(const PathSerials& serials);

// The release of a path installed last, kept in kReleaseFile as one line
// "<path> <serial>"; its pair is kept as kReleaseCommandFile and
// kReleaseManifestFile. None: the main release.
struct InstalledRelease {
  std::string path;
  int64_t serial = 0;
  bool operator==(const InstalledRelease&) const = default;
};
std::optional<InstalledRelease> ReadInstalledRelease(Files& files);
bool WriteInstalledRelease(Files& files, const InstalledRelease& release);

// Deletes the record and the kept pair: the main release is installed.
void ForgetInstalledRelease(Files& files);

}  // namespace tarvolen

#endif  // TARVOLEN_APP_RELEASE_STATE_H_
