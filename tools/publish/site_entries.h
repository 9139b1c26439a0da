#ifndef TARVOLEN_TOOLS_PUBLISH_SITE_ENTRIES_H_
#define TARVOLEN_TOOLS_PUBLISH_SITE_ENTRIES_H_

#include <string>
#include <vector>

#include "platform/files.h"

namespace tarvolen::publish {

// One archive of a site as its command file names it: the file name, the
// update name of the first update line that names it (the archive's key),
// and the keywords of every such line, lower-cased ("update" for every
// platform, or "<os>-<arch>-update").
struct SiteUpdate {
  std::string archive;
  std::string name;
  std::vector<std::string> keywords;
};

// The archives the update lines of a command file's `text` name, for any
// platform, in the order of their first lines. Comment lines (";") and lines
// without an argument name none.
std::vector<SiteUpdate> SiteUpdates(const std::string& text);

// Reads the entry names of the archive at `path`, decrypted with `update`'s
// name, into `entries`. Returns null, or the reader's failure text when the
// archive cannot be read to its end (the names read before it stay in
// `entries`). A fatal stop of the archive file ends the process as the
// publisher's commands do (ToolReporting for `command`).
const char* ReadEntryNames(Files& files, const char* command,
                           const std::string& path, const SiteUpdate& update,
                           std::vector<std::string>* entries);

// What a launcher would refuse of the entries of a site's archives, or what
// would go wrong on Windows: within each archive (`entries[i]` are the
// entry names of `updates[i]`) what EntryNameProblems finds, then each pair
// of entries of two archives that one launcher installs (the archives share
// a keyword, or one of them is for every platform) whose names differ only
// in letter case, naming both entries and both updates. One message per
// problem, without a line end; empty when all are fine. `incremental`: as
// launchers of the incremental install mode take them (EntryNameProblems).
std::vector<std::string> SiteEntryProblems(
    const std::vector<SiteUpdate>& updates,
    const std::vector<std::vector<std::string>>& entries,
    bool incremental = false);

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_SITE_ENTRIES_H_
