#include "app/update_run.h"

#include "app/launcher.h"

namespace tarvolen {

namespace {

constexpr char kProductLine[] = "Tarvolen Updater";
constexpr char kLauncherVersion[] = "20081214";

}  // namespace

void UpdateRun(Launcher& launcher) {
  LogMessage(launcher.log, nullptr, "%s: Version %s, Compiled at %s on %s\n",
             kProductLine, kLauncherVersion, __TIME__, __DATE__);
  SetProgress(launcher.reporter, 0);
}

}  // namespace tarvolen
