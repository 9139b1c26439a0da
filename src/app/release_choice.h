#ifndef TARVOLEN_APP_RELEASE_CHOICE_H_
#define TARVOLEN_APP_RELEASE_CHOICE_H_

namespace tarvolen {

struct Launcher;
struct ManifestJudge;
struct ServerEntry;

// With built-in keys, once the bootstrap stage has accepted the main
// manifest: chooses the release this run installs among those the
// installation may take. `judge` is the main pair's; `pair_server` the
// server the main pair came from this run (null when none gave it).
//
// The releases it may take: the main one; when the main manifest lists
// "tarvolen.releases" (fetched from `pair_server`, judged by its line), the
// staged release when TakesStagedRelease says so for this installation's
// tarvolen.id, and the channel named by the player's "channel" setting;
// and the release of a path installed last (kReleaseFile) while its
// serial is above the main manifest's, whether the list still offers it or
// not: a release is never replaced by one with a lower serial. The pair of
// each path is fetched from `pair_server` under the path (the last one
// installed, when that fails, is taken from its kept copy) and judged as
// the main pair is, but against the serial accepted for its path
// (kPathSerialFile), which it then records. One whose serial is not above
// the main manifest's is not taken: "Warning: <path>tarvolen.manifest has
// serial N, not above the main release's M: it is not taken". An unknown
// channel is "Warning: Unknown channel <name>: the main release is used".
//
// The one with the highest serial is installed: for a path, its pair is
// kept as kReleaseCommandFile and kReleaseManifestFile, recorded in
// kReleaseFile, and becomes the run's command file and manifest
// (authenticity); for the main release the record and the kept pair are
// deleted. A site without "tarvolen.releases", for an installation on the
// main release without a channel set, is left as it was: no request, no
// line. Worker thread only.
void ChooseRelease(Launcher& launcher, const ManifestJudge& judge,
                   const ServerEntry* pair_server);

}  // namespace tarvolen

#endif  // TARVOLEN_APP_RELEASE_CHOICE_H_
