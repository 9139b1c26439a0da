#ifndef TARVOLEN_TOOLS_PUBLISH_SITE_ENTRIES_H_
#define TARVOLEN_TOOLS_PUBLISH_SITE_ENTRIES_H_

#include <string>
#include <vector>

#include "platform/files.h"

namespace tarvolen::publish {

// One archive of a site as its update lines name it, whatever the platform:
// the file name, the update name of the first update line that names it,
// and the keywords of every such line, lower-cased ("update", or
// "<os>-<arch>-update").
struct SiteUpdate {
  std::string archive;
  std::string name;
  std::vector<std::string> keywords;
};

// The archives the update lines of a command file's `text` name, for any
// platform, in the order of their first lines. Comment lines (";") and lines
// without an argument name none.
std::vector<SiteUpdate> SiteUpdates(const std::string& text);

// Reads the entry names of the archive at `path`, decrypted with the key of
// `update_name`, into `entries`. Returns null, or the reader's failure text
// when the archive cannot be read to its end (the names read before it stay
// in `entries`, the name of the entry it failed in last). A fatal stop of the
// archive file ends the process as the publisher's commands do (ToolReporting
// for `command`).
const char* ReadEntryNames(Files& files, const char* command,
                           const std::string& path,
                           const std::string& update_name,
                           std::vector<std::string>* entries);

// What would go wrong on Windows when one launcher installs all of
// `updates` (update names; `*entries[i]` are the entry names of
// `updates[i]`): each pair of entries of two different updates whose names
// differ only in letter case, naming both entries and both updates. Names a
// launcher refuses on their own (EntryNameProblems) are left out. One
// message per pair, without a line end; empty when all are fine.
// `incremental`: as launchers of the incremental install mode take them
// (EntryNameProblems).
std::vector<std::string> InstalledTogetherProblems(
    const std::vector<std::string>& updates,
    const std::vector<const std::vector<std::string>*>& entries,
    bool incremental = false);

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_SITE_ENTRIES_H_
