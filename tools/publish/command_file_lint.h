#ifndef TARVOLEN_TOOLS_PUBLISH_COMMAND_FILE_LINT_H_
#define TARVOLEN_TOOLS_PUBLISH_COMMAND_FILE_LINT_H_

#include <string>
#include <vector>

#include "publish/findings.h"
#include "publish/launcher_reading.h"
#include "publish/platform_names.h"

namespace tarvolen::publish {

// The keywords a launcher of `platforms` or of any of KnownPlatforms acts
// on, lower-cased, each once: those of `platforms` first, in their order.
std::vector<std::string> KnownKeywords(
    const std::vector<PlatformIdentity>& platforms);

// Adds the warnings of the lines of the command file at `path`, numbered
// from 1: a keyword not in `known` (lower case; unknown-keyword, naming the
// closest known one), words after the one argument a launcher takes
// (extra-words), and a server or server-fallback line whose port is not
// all digits (bad-server), which a launcher reads only in part. Adds
// nothing when the file cannot be opened.
void LintCommandFileLines(const std::string& path,
                          const std::vector<std::string>& known,
                          FindingList& findings);

// Adds what the reading of the launcher of the platform labelled `label`
// says of the command file, concerning that platform: that the launcher
// stops reading it (stopped), ends at a fatal line (a warning), has no run
// line (no-run), refuses a server or takes one of port 0 (bad-server), or
// takes no server at all (no-server).
void AddReadingFindings(const std::string& label,
                        const LauncherReading& reading, FindingList& findings);

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_COMMAND_FILE_LINT_H_
