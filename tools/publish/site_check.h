#ifndef TARVOLEN_TOOLS_PUBLISH_SITE_CHECK_H_
#define TARVOLEN_TOOLS_PUBLISH_SITE_CHECK_H_

#include <string>
#include <vector>

#include "publish/archive_checks.h"
#include "publish/findings.h"
#include "publish/launcher_reading.h"
#include "publish/platform_names.h"

namespace tarvolen::publish {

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
