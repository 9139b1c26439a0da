#ifndef TARVOLEN_APP_COMMAND_PAIR_H_
#define TARVOLEN_APP_COMMAND_PAIR_H_

#include "net/http_fetch.h"

namespace tarvolen {

struct ManifestJudge;
struct ServerEntry;

// With built-in keys, one attempt of the bootstrap stage at one server:
// fetches "tarvolen.lc", then "tarvolen.manifest", from `server` (FetchFile
// with check size 0, each kept aside under its "TMP" name), and only when
// the manifest download is acceptable to `judge` and its line for
// "tarvolen.lc" gives the SHA-256 and size of the command file fetched with
// it, replaces the local copies, the command file first; true then. A
// failure of either fetch or a pair that does not verify has been reported
// as FetchFile and ManifestDownloadCheck report it, returns false and
// leaves both local copies as they were; the manifest is not requested
// when the command file could not be fetched. The temporary files are
// deleted but for a body broken off while it was received. A fault of the
// sockets layer or of the file system is a fatal stop. Worker thread only.
bool FetchCommandPair(const FetchContext& context, const ManifestJudge& judge,
                      const ServerEntry& server);

}  // namespace tarvolen

#endif  // TARVOLEN_APP_COMMAND_PAIR_H_
