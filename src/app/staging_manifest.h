#ifndef TARVOLEN_APP_STAGING_MANIFEST_H_
#define TARVOLEN_APP_STAGING_MANIFEST_H_

#include <optional>

#include "net/http_fetch.h"
#include "trust/manifest.h"
#include "util/own_file_names.h"

namespace tarvolen {

struct Launcher;
struct ManifestJudge;
struct ServerList;

// What the log calls the staging manifest, kept in the game folder as
// kStagingManifestFile (util/own_file_names.h), apart from the main site's
// "tarvolen.manifest".
inline constexpr char kStagingManifestLabel[] = "staging tarvolen.manifest";

// Fetches "tarvolen.manifest" (GET path prefix + "tarvolen.manifest") from
// `servers` with the rotation and limit of the main command file (up to 7
// rounds; the failover lines and "Downloading ..." name "staging
// tarvolen.manifest"). A download replaces "developer.manifest" only when
// `judge` accepts it (its problem lines begin "Warning: downloaded staging
// tarvolen.manifest"); then that copy is accepted again, its serial is
// recorded in the judge's serial state, and it is returned. Without such a
// download returns nothing: a copy left by an earlier run is never taken.
// Never reads or writes "tarvolen.manifest" (its temporary file
// "TMPtarvolen.manifest" aside) nor any serial state but the judge's.
// Worker thread only.
std::optional<Manifest> FetchStagingManifest(const FetchContext& context,
                                             const ManifestJudge& judge,
                                             const ServerList& servers);

// For a run with built-in keys in which "developer.lc" is in force and
// names updates: the update stage verifies the archives with the staging
// manifest of the run's servers (those of "developer.lc") in place of the
// main site's. FetchStagingManifest judges it with the built-in keys and
// site name against the staging state "developer.serial"; the status line
// then says that the staging manifest is used. Without one the run is left
// with no accepted manifest ("Warning: No valid staging tarvolen.manifest:
// the updates of developer.lc are not trusted"), so the update stage stops.
// Does nothing without built-in keys or updates. Worker thread only.
void StagingManifestStage(Launcher& launcher);

}  // namespace tarvolen

#endif  // TARVOLEN_APP_STAGING_MANIFEST_H_
