/*
 * Runs the launcher's job in a fixed order: settings, sockets, bootstrap, command files, servers,
 * updates, client launch. The steps work together through the shared Launcher, whose server list
 * and run state the command files fill and the later steps use. A developer command file in force
 * replaces both the main and the alternate one, and which files were in force decides the tag
 * given to the launch.
 */
#include "app/update_run.h"

#include "app/client_launch.h"
#include "app/download_stages.h"
#include "app/launcher.h"
#include "app/own_file_guard.h"
#include "app/player_settings.h"
#include "app/proxy_choice.h"
#include "app/staging_manifest.h"
#include "commands/command_file.h"
#include "commands/update_list.h"
#include "net/server_list.h"
#include "util/launcher_version.h"

namespace tarvolen {

namespace {

constexpr char kProductLine[] = "Tarvolen Updater";

// Calls the overload that takes a context, not itself. UpdateRun takes false to mean that the file
// is not in force.
bool ProcessCommandFile(Launcher& launcher, const char* path) {
  CommandFileContext context{*launcher.platform.files,
                             *launcher.platform.sockets,
                             launcher.reporter,
                             launcher.servers,
                             launcher.run,
                             NativePlatformNames(),
                             launcher.OwnFilesOf()};
  return ProcessCommandFile(context, path);
}

}  // namespace

void UpdateRun(Launcher& launcher) {
  Reporter& reporter = launcher.reporter;
  // The time and date are those of compiling this source file, not of linking the program.
  LogMessage(launcher.log, nullptr, "%s: Version %s, Compiled at %s on %s\n",
             kProductLine, kLauncherVersion, __TIME__, __DATE__);
  launcher.referrer = ReadReferrer(*launcher.platform.files, launcher.log);
  // An unset variable is passed as "". The temporary string behind c_str() lives until the whole
  // call has returned.
  launcher.player_settings = ReadPlayerSettings(
      *launcher.platform.files, reporter,
      launcher.platform.environment->Variable(kMaxDownloadRateVariable)
          .value_or("")
          .c_str());
  launcher.servers.proxy = ChooseProxy(
      launcher.player_settings, *launcher.platform.environment, reporter);
  launcher.rate_limit =
      RateLimit(launcher.player_settings.max_download_rate.value_or(0));
  SetProgress(reporter, 0);

  SetStatus(reporter, "Initializing Winsock");
  // Has to come before the command files and AddServerSpec, which are handed these sockets.
  if (!launcher.platform.sockets->Startup()) {
    FatalStop(reporter, "Fatal: WinSock on your computer seems to be broken.");
  }

  BootstrapStage(launcher);

  // Empties what the bootstrap may have left, so that servers, updates and run command come from
  // the command files below.
  ClearServers(launcher.servers);
  ClearUpdates(launcher.run.updates);
  launcher.run.run_command.clear();

  bool developer = ProcessCommandFile(launcher, kDeveloperCommandFile);
  bool alternate = false;
  if (!developer) {
    // Trust is asked first, so an untrusted main command file is never processed.
    if (!launcher.authenticity.CommandFileTrusted() ||
        !ProcessCommandFile(launcher, launcher.authenticity.command_file)) {
      FallbackLaunch(launcher);
    }
    // Adds to the same launcher state after the main file; its result matters only for the tag at
    // the end.
    alternate = ProcessCommandFile(launcher, kAlternateCommandFile);
  }

  if (launcher.servers.count == 0) {
    const std::string& fallback = launcher.run.fallback_server_spec;
    if (fallback.empty()) {
      FatalStop(reporter, "Fatal: No servers defined in tarvolen.lc");
    }
    SetStatus(reporter,
              "Warning: No download server could be resolved.  Using "
              "fallback server.");
    AddServerSpec(*launcher.platform.sockets, reporter, launcher.servers,
                  fallback.c_str());
    // Counts again, because a fallback server that cannot be resolved leaves the list empty.
    if (launcher.servers.count == 0) {
      FatalStop(reporter, "Fatal: Could not find the fallback server %s",
                fallback.c_str());
    }
  }

  // Must run before UpdateStage, which verifies the archives against the manifest set here.
  if (developer) StagingManifestStage(launcher);
  UpdateStage(launcher);
  if (launcher.own_file_guard != nullptr) {
    launcher.own_file_guard->RemoveKeptInstead();
  }

  // At most one of the two flags is true, as alternate is set only when developer is false.
  NormalLaunch(launcher, developer   ? kDeveloperTag
                         : alternate ? kAlternateTag
                                     : kMainTag);
}

}  // namespace tarvolen
