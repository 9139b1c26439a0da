#ifndef TARVOLEN_APP_COMMAND_PAIR_H_
#define TARVOLEN_APP_COMMAND_PAIR_H_

#include <optional>
#include <string>

#include "net/http_fetch.h"
#include "net/temporary_download.h"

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

// A pair that verified, still under its temporary names.
struct KeptPair {
  std::optional<TemporaryDownload> command_file;
  std::optional<TemporaryDownload> manifest;
};

// FetchCommandPair, but the files are named `prefix` + their names in the
// "Downloading" lines and the manifest's problem lines ("next/tarvolen.lc"),
// and a pair that verifies is left in `pair` for the caller to commit or
// drop; the local copies are not touched.
bool FetchCommandPairKeptAside(const FetchContext& context,
                               const ManifestJudge& judge,
                               const ServerEntry& server,
                               const std::string& prefix, KeptPair* pair);

}  // namespace tarvolen

#endif  // TARVOLEN_APP_COMMAND_PAIR_H_
