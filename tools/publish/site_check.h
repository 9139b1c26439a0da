#ifndef TARVOLEN_TOOLS_PUBLISH_SITE_CHECK_H_
#define TARVOLEN_TOOLS_PUBLISH_SITE_CHECK_H_

#include <string>
#include <vector>

#include "publish/launcher_reading.h"

namespace tarvolen::publish {

// A platform identity as launchers are built with it: OS and architecture
// name, as in the keywords ("Linux", "x86_64").
struct PlatformIdentity {
  std::string os;
  std::string arch;

  std::string Label() const { return os + "/" + arch; }
  PlatformNames Names() const { return {os.c_str(), arch.c_str()}; }
};

// Win32/x86, Linux/x86_64 and Linux/arm64.
std::vector<PlatformIdentity> DefaultPlatforms();

// Parses "OS/ARCH[,OS/ARCH...]" (names of 1 to 9 printable characters
// without blanks, "/" or ","), appending to `platforms`; false with `error`
// set when it does not parse.
bool ParsePlatforms(const std::string& text,
                    std::vector<PlatformIdentity>* platforms,
                    std::string* error);

// One thing check found. `kind` is a stable word for scripts:
//   unknown-keyword, extra-words, no-run, no-server, bad-server, fatal,
//   stopped, no-command-file,
//   missing-archive, bad-checksum, wrong-key, shared-archive,
//   unreadable-archive, bad-index, entry-name, manifest.
struct Finding {
  bool error = true;  // else a warning
  std::string kind;
  std::string message;  // one line, without a line end
  // The platforms it concerns (labels), empty when it concerns the site.
  std::vector<std::string> platforms;
  std::string update;   // empty when it concerns no one update
  std::string archive;  // file name, empty when none
  int line = 0;         // the command file's line, 0 when none
  // Whether the text names the platforms (when they are not all checked);
  // not for what is wrong whichever platform installs it.
  bool names_platforms = true;
};

// One update name of the site and what check read of its archive.
struct CheckedUpdate {
  std::string name;
  std::string archive;
  // The platforms that install it; for an update only lines for platforms
  // not checked name, the keyword tags of those lines ("macosx-x86_64") or
  // "other platforms" for the bare "update".
  std::vector<std::string> platforms;
  bool read_whole = false;  // decrypted and read to its end
  std::vector<std::string> entries;
};

// What check makes of a site as the launchers of `platforms` read it.
struct SiteCheck {
  std::vector<PlatformIdentity> platforms;
  // One per platform, or none when there is no command file to read.
  std::vector<LauncherReading> readings;
  std::vector<CheckedUpdate> updates;
  std::vector<Finding> findings;
};

// Reads SITE/tarvolen.lc as each launcher of `platforms` would and checks
// every update it would install (and those that lines for other platforms
// name): the archive is there, its checksum matches, it decrypts with the
// update name's key, and its entries are names a launcher takes, also
// side by side with the other updates of one platform. Reports lines with
// unknown keywords (warnings), platforms without a run line, servers a
// launcher refuses or could not reach, fatal lines, update names that share
// an archive file under different keys and archives packed under another
// name. Findings that hold for several platforms are given once, naming
// those platforms.
// `incremental`: entries as launchers of the incremental install mode take
// them (EntryNameProblems). Without `other_platforms` only the updates that
// the launchers of `platforms` install are checked. A command file that is
// missing or no regular file of at most kCommandFileReadLimit bytes is the
// one finding (no-command-file), with no readings.
SiteCheck CheckSite(const std::string& site,
                    const std::vector<PlatformIdentity>& platforms,
                    bool incremental = false, bool other_platforms = true);

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_SITE_CHECK_H_
