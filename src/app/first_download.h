#ifndef TARVOLEN_APP_FIRST_DOWNLOAD_H_
#define TARVOLEN_APP_FIRST_DOWNLOAD_H_

#include <optional>
#include <string>

#include "app/archive_patch.h"

namespace tarvolen {

struct ManifestFile;

// The patch of an archive that has no local copy (a first download, or the
// resume of one cut short), when its index `index_name` is of version 2:
// with no old archive to take blocks from, the index is of no use but for
// the archive's layout and checksum header, and the manifest's SHA-256 of
// the archive judges the file. So only the index's top level is had: read
// from a local index that matches its line `index_line`, else fetched with
// FetchIndexTop (an index a server sent whole instead is kept in the game
// folder when it matches its line, so that a run cut off need not fetch it
// again). Its archive size must be `archive_line`'s.
//
// When "TMP" + local name begins with the top level's checksum header and
// is no longer than the archive, its whole blocks are taken as they stand,
// unread, and digested on a helper thread of this call (KeptPartDigest)
// while the rest arrives; an empty or shorter file is started from byte 0,
// and a longer one emptied. The rest of the archive is fetched with one
// Range request from the first missing byte on, from the servers in
// failover order (limit 5), each next server asked from where the last
// one's bytes stopped, written in order into the temporary file (a server
// that ignores Range has its bytes of the kept part dropped). Logs as the
// patch does ("Patching <update> from <host>", "Patched <update> with
// <fetched> of <size> bytes fetched"). Once the finished file matches
// `archive_line` it replaces the local copy and its kept index is made
// (KeepIndexOfFetched); a file that does not is the problem line
// "Warning: patched file <local name> does not match tarvolen.manifest",
// deleted, and kGaveUp; servers that do not deliver are kGaveUp with the
// temporary file kept for the next try.
//
// nullopt, having fetched at most the top level, when the index is not of
// version 2, its top level cannot be had or does not describe the archive,
// or the temporary file holds the start of another archive (an earlier
// release, whose blocks the patch can take): PatchArchive's own path does
// the rest then. `top_asked_in_vain` is set when that is because the
// servers were asked for the top level and none sent one that describes
// the archive, so that the patch need not ask them again; else cleared.
// Worker thread only.
std::optional<PatchEnd> FetchFirstDownload(const PatchJob& job,
                                           const ManifestFile& archive_line,
                                           const ManifestFile& index_line,
                                           const std::string& index_name,
                                           bool* top_asked_in_vain);

}  // namespace tarvolen

#endif  // TARVOLEN_APP_FIRST_DOWNLOAD_H_
