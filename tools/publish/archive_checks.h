#ifndef TARVOLEN_TOOLS_PUBLISH_ARCHIVE_CHECKS_H_
#define TARVOLEN_TOOLS_PUBLISH_ARCHIVE_CHECKS_H_

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "publish/findings.h"

namespace tarvolen::publish {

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

// The updates of a site, found by archive file and key in time that does
// not grow with their number. Update names that give the same archive file
// and key are one update, the first name given standing for it.
class UpdateIndex {
 public:
  // Adds to `updates`, which must outlive this index and be changed only
  // through it.
  explicit UpdateIndex(std::vector<CheckedUpdate>* updates)
      : updates_(*updates) {}

  // The update of this name's archive and key, added when there is none;
  // `added` tells which. Valid until the next update is added.
  CheckedUpdate& Of(const std::string& name, bool* added = nullptr);

 private:
  std::vector<CheckedUpdate>& updates_;
  std::map<std::pair<std::string, std::string>, size_t> at_;
};

// Checks the archive of each of `updates` in the folder `site`, filling in
// its entries and whether it was read whole, and adds what is wrong: update
// names that share an archive file under different keys (shared-archive,
// each later one beside the first), and for each update its archive that is
// missing or no regular file of a size launchers read (missing-archive,
// unreadable-archive), whose checksum does not match (bad-checksum), that
// does not decrypt with its key (wrong-key, naming the update it was packed
// as when another one sharing the file reads it), whose block index does not
// fit it (bad-index), that cannot be read to its end, or whose entries are
// names a launcher refuses (entry-name; `incremental`: as launchers of the
// incremental install mode take them). Each file's checksum is read once
// however many updates name it.
void CheckArchives(const std::string& site, bool incremental,
                   std::vector<CheckedUpdate>& updates, FindingList& findings);

// Adds the entry-name findings of the updates `names` (in the order the
// launcher of the platform labelled `label` installs them; one named twice
// counts once) side by side, as that launcher installs them into one game
// folder. The updates must be in `updates`, their archives checked.
void CheckInstalledTogether(const std::string& label,
                            const std::vector<std::string>& names,
                            UpdateIndex& updates, bool incremental,
                            FindingList& findings);

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_ARCHIVE_CHECKS_H_
