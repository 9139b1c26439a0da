#include "app/download_stages.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/archive_patch.h"
#include "app/command_pair.h"
#include "app/extraction_behind.h"
#include "app/incremental_install.h"
#include "app/launcher.h"
#include "app/release_choice.h"
#include "archive/archive_name.h"
#include "archive/archive_reader.h"
#include "delta/block_index.h"
#include "net/failover.h"
#include "net/server_list.h"
#include "trust/authenticity.h"
#include "trust/object_store.h"
#include "util/deployment_settings.h"

namespace tarvolen {

namespace {

constexpr int kCommandFileCheckSize = 0;
constexpr int kCommandFileRetryLimit = 5;
constexpr int64_t kCommandFileLargestSize = 4 * 1024 * 1024;
constexpr int kArchiveCheckSize = 24;
constexpr int kArchiveRetryLimit = 0;  // no limit

// What the failover lines call the command file fetched with its manifest.
constexpr char kCommandPair[] = "tarvolen.lc and tarvolen.manifest";

// The bootstrap stage's fetch with built-in keys: the command file and its
// manifest as a pair from one server at a time, then the local copies
// checked against each other.
void FetchVerifiedBootstrap(Launcher& launcher,
                            const std::vector<PublicKey>& keys) {
  Files& files = *launcher.platform.files;
  Reporter& reporter = launcher.reporter;
  Authenticity& authenticity = launcher.authenticity;
  authenticity.keys_built_in = true;
  const ManifestJudge judge{files, *launcher.platform.clock, reporter, keys,
                            deployment::kSiteName};
  FetchContext context = FetchContextOf(launcher);
  context.largest_body = kCommandFileLargestSize;  // the manifest's is less
  std::optional<ServerEntry> pair_server;
  if (!TryServersWithFailover(context, launcher.servers, kCommandPair,
                              kCommandFileRetryLimit,
                              [&](const ServerEntry& server) {
                                if (!FetchCommandPair(context, judge, server)) {
                                  return false;
                                }
                                pair_server = server;
                                return true;
                              })) {
    SetStatus(reporter, "Warning: Unable to fetch %s. Giving up...",
              kCommandPair);
  }
  Manifest manifest;
  if (!files.Exists(kManifestFile) ||
      !AcceptManifest(judge, kManifestFile, kManifestFile, &manifest)) {
    ReportProblem(reporter,
                  "Warning: No valid tarvolen.manifest: tarvolen.lc and the "
                  "updates are not trusted");
    return;
  }
  RecordSerial(files, reporter, manifest);
  authenticity.command_file_verified =
      MatchesManifest(files, reporter, manifest, kMainCommandFile);
  authenticity.manifest = std::move(manifest);
  ChooseRelease(launcher, judge, pair_server ? &*pair_server : nullptr);
}

// The manifest's size of the archive `local_name`, or kUnknownAmount
// without a manifest or a line for it.
int64_t ListedSize(const Manifest* manifest, const std::string& local_name) {
  if (manifest == nullptr) return kUnknownAmount;
  const ManifestFile* listed = manifest->Find(local_name);
  return listed != nullptr ? listed->digest.size : kUnknownAmount;
}

// Deletes the programs earlier runs set aside when entries replaced them
// while they ran (see CreateOptions::replace_on_close); one that still runs
// stays until a later start. Then the temporary files of replacements that
// an earlier run, killed in the middle of an entry, left behind.
void RemoveEarlierRunsLeftovers(Launcher& launcher) {
  for (int slot = 0; slot < kSetAsideFileSlots; ++slot) {
    launcher.platform.files->DeleteInGameFolder(SetAsideFileName(slot).c_str());
  }
  launcher.platform.files->RemoveReplacementLeftovers();
}

}  // namespace

FetchContext FetchContextOf(Launcher& launcher) {
  FetchContext context{*launcher.platform.sockets, *launcher.platform.files,
                       *launcher.platform.clock, launcher.reporter};
  context.largest_body = launcher.largest_body;
  if (launcher.rate_limit.limited()) context.rate_limit = &launcher.rate_limit;
  return context;
}

void BootstrapStage(Launcher& launcher) {
  Sockets& sockets = *launcher.platform.sockets;
  ClearServers(launcher.servers);
  for (const deployment::WebHost& host : deployment::kWebHosts) {
    AddServer(sockets, launcher.reporter, launcher.servers, host.host,
              host.port, "/");
  }
  if (launcher.servers.count == 0) {
    SetStatus(launcher.reporter,
              "Warning: Could not find web server.  Using fallback server.");
    AddServer(sockets, launcher.reporter, launcher.servers,
              deployment::kFallbackWebServer.host,
              deployment::kFallbackWebServer.port, "/");
  }
  const std::vector<PublicKey> keys = BuiltInPublicKeys();
  if (!keys.empty()) {
    FetchVerifiedBootstrap(launcher, keys);
    return;
  }
  FetchContext context = FetchContextOf(launcher);
  context.largest_body = kCommandFileLargestSize;
  if (!FetchWithFailover(context, launcher.servers, kMainCommandFile,
                         kMainCommandFile, kCommandFileCheckSize,
                         kCommandFileRetryLimit)) {
    SetStatus(launcher.reporter,
              "Warning: Unable to fetch tarvolen.lc. Giving up...");
  }
}

void UpdateStage(Launcher& launcher) {
  FetchContext context = FetchContextOf(launcher);
  const UpdateList& updates = launcher.run.updates;
  const Authenticity& authenticity = launcher.authenticity;
  std::optional<ArchiveDownloadCheck> check;
  if (authenticity.keys_built_in && updates.count > 0) {
    if (!authenticity.manifest) {
      FatalStop(launcher.reporter,
                "Fatal: No valid tarvolen.manifest to verify %s with",
                updates.names[0].c_str());
    }
    check.emplace(*launcher.platform.files, launcher.reporter,
                  *authenticity.manifest, authenticity.manifest_label.c_str());
    context.check = &*check;
  }
  // The download line: sizes from the manifest when there is one.
  const Manifest* manifest = check ? &*authenticity.manifest : nullptr;
  std::optional<ManifestObjects> objects;
  if (manifest != nullptr && NamesObjectStore(*manifest)) {
    objects.emplace(*manifest);
    context.objects = &*objects;
  }
  int64_t listed_total = manifest != nullptr ? 0 : kUnknownAmount;
  for (int i = 0; manifest != nullptr && i < updates.count; ++i) {
    const int64_t size =
        ListedSize(manifest, ArchiveLocalName(updates.names[i].c_str()));
    if (size != kUnknownAmount) listed_total = AddCapped(listed_total, size);
  }
  std::optional<IncrementalInstall> incremental;
  if (launcher.install_incremental) {
    incremental.emplace(*launcher.platform.files, manifest);
    context.local_copies = &*incremental;
  }
  // The check bytes alone, when the launcher has keys or installs
  // incrementally: the server need not send an archive that is current.
  context.check_by_range =
      launcher.install_incremental || authenticity.keys_built_in;
  bool record_written = true;
  BeginTransferCount(launcher.reporter, listed_total);
  if (launcher.install_incremental) RemoveEarlierRunsLeftovers(launcher);
  for (int i = 0; i < updates.count; ++i) {
    const std::string name = updates.names[i];
    const std::string local = ArchiveLocalName(name.c_str());
    BeginArchiveCount(launcher.reporter, ListedSize(manifest, local));
    PatchEnd patch = PatchEnd::kNotIndexed;
    if (manifest != nullptr) {
      patch = PatchArchive(PatchJob{context, launcher.servers, *manifest,
                                    name.c_str(), local.c_str()});
    }
    // In the incremental mode a straight download is extracted as it
    // arrives, into temporary files put in place once it passed.
    std::optional<ExtractionBehind> behind;
    if (patch == PatchEnd::kNotIndexed || patch == PatchEnd::kGaveUp) {
      FetchContext archive_context = context;
      archive_context.check_file_size = ListedSize(manifest, local);
      if (incremental && patch == PatchEnd::kNotIndexed) {
        behind.emplace(*launcher.platform.files, launcher.reporter,
                       name.c_str(), launcher.OwnFilesOf(local),
                       launcher.EntryCreateOptions(),
                       incremental->ChangedSince(local));
        archive_context.body_tap = &*behind;
      }
      const bool fetched = FetchWithFailover(
          archive_context, launcher.servers, name.c_str(), local.c_str(),
          kArchiveCheckSize, kArchiveRetryLimit);
      // The archive in place is the listed one: its index is kept for its
      // next patch, and the one patching kept for another try is of no
      // use now.
      if (fetched && manifest != nullptr) {
        KeepIndexOfFetched(PatchJob{context, launcher.servers, *manifest,
                                    name.c_str(), local.c_str()});
      }
    }
    EndArchiveCount(launcher.reporter);
    if (incremental && incremental->InPlace(local)) {
      behind.reset();
      SetStatus(launcher.reporter,
                "Installed files match %s.  Not extracting it", name.c_str());
      continue;
    }
    // A changed archive writes only the entries that changed.
    const InstalledArchive* changed_since =
        incremental ? incremental->ChangedSince(local) : nullptr;
    std::optional<std::vector<ExtractedEntry>> extracted;
    if (behind) extracted = behind->Commit(changed_since);
    behind.reset();
    if (!extracted) {
      ArchiveEntries entries(*launcher.platform.files, changed_since);
      const char* failure;
      {
        ArchiveExtractor extractor(*launcher.platform.files, launcher.reporter,
                                   local.c_str(), name.c_str(),
                                   launcher.OwnFilesOf(local),
                                   launcher.EntryCreateOptions());
        if (incremental) extractor.set_observer(&entries);
        if (changed_since != nullptr) extractor.set_filter(&entries);
        failure = extractor.ExtractArchive();
      }
      if (failure != nullptr) {
        FatalStop(launcher.reporter, "Fatal: Could not unpack %s: %s",
                  name.c_str(), failure);
      }
      extracted = entries.entries();
    }
    if (incremental && !incremental->Extracted(local, *extracted) &&
        record_written) {
      record_written = false;  // told once
      ReportProblem(launcher.reporter, "Warning: Could not write %s",
                    kInstalledFile);
    }
  }
}

}  // namespace tarvolen
