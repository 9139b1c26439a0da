#ifndef TARVOLEN_APP_LAUNCHER_H_
#define TARVOLEN_APP_LAUNCHER_H_

#include <optional>
#include <string>

#include "app/player_settings.h"
#include "archive/archive_format.h"
#include "commands/run_state.h"
#include "net/rate_limit.h"
#include "net/server_list.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "report/log.h"
#include "report/reporter.h"
#include "trust/authenticity.h"
#include "util/deployment_settings.h"
#include "util/own_files.h"

namespace tarvolen {

class OwnFileGuard;

// Everything one launcher run owns. Created by the entry point before the
// worker starts; afterwards only the worker touches it.
struct Launcher {
  explicit Launcher(const Platform& platform)
      : platform(platform),
        log(*platform.files),
        reporter(log, *platform.view, *platform.halt, *platform.process),
        executable_name(platform.process->ExecutableName()) {}

  Platform platform;
  Log log;
  Reporter reporter;
  ServerList servers;
  RunState run;
  Authenticity authenticity;
  // The file name of the running launcher (empty when unknown), which no
  // archive entry or delete directive may name.
  std::string executable_name;
  // The install mode the launcher was built with: true for the incremental
  // mode, which makes the folders entries need, replaces each entry's file
  // in one rename (the launcher's own executable too) and removes what
  // earlier runs set aside.
  bool install_incremental = deployment::kInstallIncremental;
  // The most bytes a body may have, whatever the file: one that grows past
  // it fails, as no archive of kArchiveFileSizeLimit bytes or more can be
  // read (the command files have a lower limit of their own).
  int64_t largest_body = kArchiveFileSizeLimit - 1;
  // The launcher's own command line, passed on to the client; absent only
  // when it could not be kept.
  std::optional<std::string> own_command_line;
  // The guard the launcher's files go through (null in tests without one):
  // what it wrote in place of kept files goes once the updates are done.
  OwnFileGuard* own_file_guard = nullptr;
  // From "ref.txt"; absent when the file could not be opened.
  std::optional<std::string> referrer;

  // The own files that what the site says may not name; `archive` is the
  // archive being extracted, empty outside an extraction.
  OwnFiles OwnFilesOf(const std::string& archive = "") const {
    OwnFiles own;
    if (!executable_name.empty()) own.executables.push_back(executable_name);
    own.archive = archive;
    own.entries_may_replace_executable = install_incremental;
    own.set_aside_names = install_incremental;
    own.replacement_temporaries = install_incremental;
    return own;
  }

  // How archive entries are written in the launcher's install mode.
  CreateOptions EntryCreateOptions() const {
    return {.make_folders = install_incremental,
            .replace_on_close = install_incremental};
  }

  // From "tarvolen.cfg" and the environment, read at the start of the run.
  PlayerSettings player_settings;
  // The player's download rate limit, shared by every fetch of the run.
  RateLimit rate_limit;
};

}  // namespace tarvolen

#endif  // TARVOLEN_APP_LAUNCHER_H_
