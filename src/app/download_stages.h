#ifndef TARVOLEN_APP_DOWNLOAD_STAGES_H_
#define TARVOLEN_APP_DOWNLOAD_STAGES_H_

#include "net/http_fetch.h"
#include "util/own_file_names.h"

namespace tarvolen {

struct Launcher;

// The command files of the run are kMainCommandFile, kDeveloperCommandFile
// and kAlternateCommandFile (util/own_file_names.h).

// The fetch services of a launcher, with the product's receive timeout and
// the launcher's largest body.
FetchContext FetchContextOf(Launcher& launcher);

// Fetches "tarvolen.lc" from the built-in web hosts (or the fallback web
// server when none resolves) into the working folder; a body over 4 MiB is
// a failed fetch from that host. The run goes on whatever happens; the
// server list is left holding those hosts.
//
// With built-in public keys it fetches "tarvolen.lc" together with
// "tarvolen.manifest" instead, with the same rotation and limit, each
// attempt at a server being FetchCommandPair (the failover lines name
// "tarvolen.lc and tarvolen.manifest"), so that the local copies are
// replaced only by a pair that verifies. It then accepts the local manifest
// into the launcher's authenticity, records its serial and checks the local
// "tarvolen.lc" against it, then has ChooseRelease (app/release_choice.h)
// choose among the releases the site's list names, with the server that
// gave the pair. Without a valid manifest the command file stays
// unverified.
void BootstrapStage(Launcher& launcher);

// Brings every archive of the update list up to date, in list order, and
// unpacks it. Needs at least one server. A damaged archive is a fatal stop,
// so the client never starts on a half-applied update. With built-in keys
// an archive must match the accepted manifest; without an accepted manifest
// any update is a fatal stop. An archive that patching gave up on is
// fetched whole, and the block index patching fetched is then deleted.
// When the accepted manifest names the site's object store, archives,
// block indexes and their ranges are asked for as objects (see
// ManifestObjects and AskForFile).
// With built-in keys or in the incremental mode, an archive's fetch asks
// for its 24 check bytes alone first (FetchContext::check_by_range), which
// with keys must come from a file of the manifest's size for it; the
// classic launcher without keys sends the classic request.
// In the incremental mode an archive downloaded straight (not patched) is
// extracted as it arrives, into temporary files put in place, with their
// lines, once the download passed (see ExtractionBehind); the lines, files
// and record come as from an extraction after the download.
void UpdateStage(Launcher& launcher);

}  // namespace tarvolen

#endif  // TARVOLEN_APP_DOWNLOAD_STAGES_H_
