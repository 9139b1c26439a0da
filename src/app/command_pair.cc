/*
 * Downloads the command file and then the manifest into temporary files, and commits both only
 * once the manifest's check has passed with the command file as its companion. An early return
 * destroys what was fetched uncommitted.
 */
#include "app/command_pair.h"

#include <optional>

#include "app/download_stages.h"
#include "net/temporary_download.h"
#include "trust/authenticity.h"
#include "trust/manifest.h"

namespace tarvolen {

namespace {

constexpr int kCheckSize = 0;

}  // namespace

bool FetchCommandPair(const FetchContext& context, const ManifestJudge& judge,
                      const ServerEntry& server) {
  std::optional<TemporaryDownload> command_file;
  if (!FetchFileKeptAside(context, kMainCommandFile, kMainCommandFile, server,
                          kCheckSize, &command_file)) {
    return false;
  }
  ManifestDownloadCheck check(
      judge, Companion{kMainCommandFile, command_file->path()});
  // The check is set on a copy, so the command file is fetched without it.
  FetchContext manifest_context = context;
  manifest_context.check = &check;
  std::optional<TemporaryDownload> manifest;
  if (!FetchFileKeptAside(manifest_context, kManifestFile, kManifestFile,
                          server, kCheckSize, &manifest)) {
    return false;
  }
  command_file->Commit();
  manifest->Commit();
  return true;
}

}  // namespace tarvolen
