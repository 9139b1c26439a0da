/*
 * Gets the staging manifest from a list of servers and makes it the run's accepted manifest. A
 * download is checked and kept aside, committed as the staging copy, judged again from that file,
 * and only then is its serial recorded. The stage empties the launcher's manifest before fetching
 * and fills it last, so a failure in between leaves the run with none.
 */
#include "app/staging_manifest.h"

#include <string>
#include <utility>
#include <vector>

#include "app/download_stages.h"
#include "app/launcher.h"
#include "net/failover.h"
#include "net/server_list.h"
#include "net/temporary_download.h"
#include "report/reporter.h"
#include "trust/authenticity.h"
#include "trust/serial_state.h"
#include "util/deployment_settings.h"

namespace tarvolen {

namespace {

constexpr int kCheckSize = 0;
constexpr int kRetryLimit = 5;  // the main command file's

}  // namespace

std::optional<Manifest> FetchStagingManifest(const FetchContext& context,
                                             const ManifestJudge& judge,
                                             const ServerList& servers) {
  ManifestDownloadCheck check(
      judge, std::string("downloaded ") + kStagingManifestLabel);
  // Works on a copy, so the caller's context keeps its own check and holds no pointer to this
  // local one.
  FetchContext manifest_context = context;
  manifest_context.check = &check;
  const bool fetched = TryServersWithFailover(
      manifest_context, servers, kStagingManifestLabel, kRetryLimit,
      [&](const ServerEntry& server) {
        std::optional<TemporaryDownload> kept;
        // A fetch that reports success but keeps no download counts as a failure of this server.
        if (!FetchFileKeptAside(manifest_context, kStagingManifestLabel,
                                kManifestFile, server, kCheckSize, &kept) ||
            !kept) {
          return false;
        }
        kept->CommitAs(kStagingManifestFile);
        return true;
      });
  // Returning before AcceptManifest is what keeps an older staging copy on disk from being judged
  // and used.
  if (!fetched) return std::nullopt;
  Manifest manifest;
  if (!AcceptManifest(judge, kStagingManifestFile, kStagingManifestLabel,
                      &manifest)) {
    return std::nullopt;
  }
  RecordSerial(judge.files, judge.reporter, manifest, judge.serial_state);
  return manifest;
}

void StagingManifestStage(Launcher& launcher) {
  Authenticity& authenticity = launcher.authenticity;
  // Leaves before authenticity is changed, so the manifest and label already there stay in force.
  if (!authenticity.keys_built_in || launcher.run.updates.count == 0) return;
  Reporter& reporter = launcher.reporter;
  const std::vector<PublicKey> keys = BuiltInPublicKeys();
  ManifestJudge judge{*launcher.platform.files, *launcher.platform.clock,
                      reporter, keys, deployment::kSiteName};
  judge.serial_state = kStagingSerialState;
  // Drops a manifest set earlier in the run, so that a failed fetch cannot leave the updates
  // judged by it.
  authenticity.manifest.reset();
  authenticity.manifest_label = kStagingManifestLabel;
  std::optional<Manifest> manifest =
      FetchStagingManifest(FetchContextOf(launcher), judge, launcher.servers);
  if (!manifest) {
    ReportProblem(reporter,
                  "Warning: No valid %s: the updates of %s are not trusted",
                  kStagingManifestLabel, kDeveloperCommandFile);
    return;
  }
  // Reads the serial before the manifest is moved away below.
  SetStatus(reporter, "Using %s serial %s from the servers of %s",
            kStagingManifestLabel, std::to_string(manifest->serial).c_str(),
            kDeveloperCommandFile);
  authenticity.manifest = std::move(manifest);
}

}  // namespace tarvolen
