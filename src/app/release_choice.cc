#include "app/release_choice.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/command_pair.h"
#include "app/download_stages.h"
#include "app/installation_id.h"
#include "app/launcher.h"
#include "app/release_state.h"
#include "net/server_list.h"
#include "net/temporary_download.h"
#include "report/reporter.h"
#include "trust/authenticity.h"
#include "trust/release_list.h"

namespace tarvolen {

namespace {

constexpr int kCheckSize = 0;

// Reads the list the main manifest vouches for from `server`; false, with a
// problem line, when it cannot be had.
bool FetchReleaseList(const FetchContext& base, const Manifest& main,
                      const ServerEntry& server, ReleaseList* list) {
  Reporter& reporter = base.reporter;
  ArchiveDownloadCheck check(base.files, reporter, main, kManifestFile);
  FetchContext context = base;
  context.check = &check;
  context.largest_body = kReleaseListMaxSize;
  std::optional<TemporaryDownload> kept;
  if (!FetchFileKeptAside(context, kReleaseListFile, kReleaseListFile, server,
                          kCheckSize, &kept) ||
      !kept) {
    ReportProblem(reporter,
                  "Warning: Could not fetch %s: only the main release is "
                  "offered",
                  kReleaseListFile);
    return false;
  }
  std::string text;
  {
    std::unique_ptr<File> file = base.files.Open(kept->path(), "rb");
    text.assign(static_cast<size_t>(kReleaseListMaxSize), '\0');
    const size_t size =
        file != nullptr ? file->Read(text.data(), text.size()) : 0;
    text.resize(size);
  }
  std::string error;
  if (!ParseReleaseList(text, list, &error)) {
    ReportProblem(reporter, "Warning: %s is malformed: %s", kReleaseListFile,
                  error.c_str());
    *list = ReleaseList();
    return false;
  }
  return true;
}

// The kept pair of the release installed last, judged as a download is.
std::optional<Manifest> AcceptKeptPair(const ManifestJudge& judge,
                                       const std::string& label) {
  Manifest manifest;
  if (!AcceptManifest(judge, kReleaseManifestFile, label.c_str(), &manifest) ||
      !MatchesManifestAt(judge.files, judge.reporter, manifest,
                         kMainCommandFile, kReleaseCommandFile,
                         kReleaseCommandFile)) {
    return std::nullopt;
  }
  return manifest;
}

void AddPath(std::vector<std::string>* paths, const std::string& path) {
  for (const std::string& other : *paths) {
    if (other == path) return;
  }
  paths->push_back(path);
}

}  // namespace

void ChooseRelease(Launcher& launcher, const ManifestJudge& judge,
                   const ServerEntry* pair_server) {
  Files& files = *launcher.platform.files;
  Reporter& reporter = launcher.reporter;
  Authenticity& authenticity = launcher.authenticity;
  const Manifest& main = *authenticity.manifest;
  const std::optional<std::string>& channel = launcher.player_settings.channel;
  std::optional<InstalledRelease> installed = ReadInstalledRelease(files);
  if (installed && installed->serial <= main.serial) installed.reset();
  const bool listed = main.Find(kReleaseListFile) != nullptr;
  if (!listed && !installed && !channel) {
    if (files.Exists(kReleaseFile)) ForgetInstalledRelease(files);
    return;
  }
  const FetchContext context = FetchContextOf(launcher);
  ReleaseList list;
  const bool list_read = listed && pair_server != nullptr &&
                         FetchReleaseList(context, main, *pair_server, &list);

  // The paths this installation may take, the one installed last first.
  std::vector<std::string> paths;
  if (installed) paths.push_back(installed->path);
  if (list.rollout && list.rollout->share > 0 &&
      TakesStagedRelease(
          InstallationId(files, *launcher.platform.clock, reporter),
          list.rollout->share)) {
    AddPath(&paths, list.rollout->path);
  }
  if (channel) {
    const Channel* chosen = list.FindChannel(*channel);
    if (chosen != nullptr) {
      AddPath(&paths, chosen->path);
    } else if (list_read || !listed) {
      ReportProblem(reporter,
                    "Warning: Unknown channel %s: the main release is used",
                    channel->c_str());
    }
  }

  PathSerials serials = ReadPathSerials(files);
  bool serials_changed = false;
  std::optional<std::pair<std::string, Manifest>> best;
  for (const std::string& path : paths) {
    const std::string label = path + kManifestFile;
    ManifestJudge path_judge = judge;
    const auto recorded = serials.find(path);
    path_judge.lowest_serial =
        recorded != serials.end() ? recorded->second : kNoSerial;
    std::optional<Manifest> manifest;
    KeptPair pair;
    if (pair_server != nullptr) {
      ServerEntry server = *pair_server;
      server.path += path;
      if (FetchCommandPairKeptAside(context, path_judge, server, path, &pair)) {
        manifest.emplace();
        if (!AcceptManifest(path_judge, pair.manifest->path(), label.c_str(),
                            &*manifest)) {
          manifest.reset();
        }
      }
    }
    const bool kept = !manifest && installed && path == installed->path;
    if (kept) manifest = AcceptKeptPair(path_judge, label);
    if (!manifest) continue;
    if (recorded == serials.end() || recorded->second < manifest->serial) {
      serials[path] = manifest->serial;
      serials_changed = true;
    }
    if (manifest->serial <= main.serial) {
      ReportProblem(reporter,
                    "Warning: %s has serial %s, not above the main release's "
                    "%s: it is not taken",
                    label.c_str(), std::to_string(manifest->serial).c_str(),
                    std::to_string(main.serial).c_str());
      continue;
    }
    if (best && manifest->serial <= best->second.serial) continue;
    if (!kept) {
      pair.command_file->CommitAs(kReleaseCommandFile);
      pair.manifest->CommitAs(kReleaseManifestFile);
    }
    best.emplace(path, std::move(*manifest));
  }
  if (serials_changed && !WritePathSerials(files, serials)) {
    ReportProblem(reporter, "Warning: Could not write %s", kPathSerialFile);
  }

  if (!best) {
    if (installed) {
      ReportProblem(reporter,
                    "Warning: No valid release of %s: the main release is "
                    "used",
                    installed->path.c_str());
    }
    if (files.Exists(kReleaseFile)) ForgetInstalledRelease(files);
    return;
  }
  const InstalledRelease chosen{best->first, best->second.serial};
  if (chosen != installed && !WriteInstalledRelease(files, chosen)) {
    ReportProblem(reporter, "Warning: Could not write %s", kReleaseFile);
  }
  SetStatus(reporter, "Using the release of %s serial %s", chosen.path.c_str(),
            std::to_string(chosen.serial).c_str());
  authenticity.manifest = std::move(best->second);
  authenticity.manifest_label = chosen.path + kManifestFile;
  authenticity.command_file = kReleaseCommandFile;
  authenticity.command_file_verified = true;
}

}  // namespace tarvolen
