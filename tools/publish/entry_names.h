#ifndef TARVOLEN_TOOLS_PUBLISH_ENTRY_NAMES_H_
#define TARVOLEN_TOOLS_PUBLISH_ENTRY_NAMES_H_

#include <string>
#include <vector>

namespace tarvolen::publish {

// One entry name as a launcher meets it: the name and where it comes from
// (an update name, or empty within one archive).
struct NamedEntry {
  std::string name;
  std::string update;
};

// What a launcher would refuse of `entries`, or what would go wrong on
// Windows: each name with a PathFault or naming one of the launcher's own
// files (its shipped executable names, the file names and temporary names of
// the run, and `archive`, the archive file name the entries come from when
// not empty), and each pair whose names differ only in letter case (one
// file on Windows), naming both. One message per problem, without a line
// end, names as PrintablePath shows them; empty when all are fine. For
// launchers of the `incremental` install mode the executable names may be
// entries and the set-aside names (SetAsideFileName) may not.
std::vector<std::string> EntryNameProblems(
    const std::vector<NamedEntry>& entries, const std::string& archive,
    bool incremental = false);

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_ENTRY_NAMES_H_
