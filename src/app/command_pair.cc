/*
 * Downloads the command file and then its manifest under temporary names, and gives the manifest's
 * check the path of the kept command file, so that one verdict covers both before a local copy
 * changes. The kept-aside function does the fetching; the other calls it without a prefix and
 * commits what it got.
 */
#include "app/command_pair.h"

#include <optional>
#include <utility>

#include "app/download_stages.h"
#include "trust/authenticity.h"
#include "trust/manifest.h"

namespace tarvolen {

namespace {

constexpr int kCheckSize = 0;

}  // namespace

bool FetchCommandPairKeptAside(const FetchContext& context,
                               const ManifestJudge& judge,
                               const ServerEntry& server,
                               const std::string& prefix, KeptPair* pair) {
  const std::string command_name = prefix + kMainCommandFile;
  const std::string manifest_name = prefix + kManifestFile;
  std::optional<TemporaryDownload> command_file;
  if (!FetchFileKeptAside(context, command_name.c_str(), kMainCommandFile,
                          server, kCheckSize, &command_file)) {
    return false;
  }
  Companion companion{kMainCommandFile, command_file->path()};
  std::optional<ManifestDownloadCheck> check;
  if (prefix.empty()) {
    check.emplace(judge, companion);
  } else {
    check.emplace(judge, companion, "downloaded " + manifest_name);
  }
  // The check is set on a copy, so the caller's context stays as it was. The copy points at the
  // local `check` and must not outlive it.
  FetchContext manifest_context = context;
  manifest_context.check = &*check;
  std::optional<TemporaryDownload> manifest;
  if (!FetchFileKeptAside(manifest_context, manifest_name.c_str(),
                          kManifestFile, server, kCheckSize, &manifest)) {
    return false;
  }
  // Filled only once both passed; a failed attempt leaves `pair` as it was.
  pair->command_file.emplace(std::move(*command_file));
  pair->manifest.emplace(std::move(*manifest));
  return true;
}

bool FetchCommandPair(const FetchContext& context, const ManifestJudge& judge,
                      const ServerEntry& server) {
  KeptPair pair;
  if (!FetchCommandPairKeptAside(context, judge, server, "", &pair)) {
    return false;
  }
  // Two separate steps: a stop between them leaves the new command file beside the old manifest.
  pair.command_file->Commit();
  pair.manifest->Commit();
  return true;
}

}  // namespace tarvolen
