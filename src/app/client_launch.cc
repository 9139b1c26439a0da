/*
 * Finishes the client's command line and starts it, on a normal path and a fallback path. Both
 * append in place to the shared launcher.run.run_command, tag first, then the referrer and the
 * launcher's own line, so building twice would repeat arguments. A failed launch is a fatal stop
 * on either path; after a successful one the normal path ends the process, while the fallback
 * returns to its caller.
 */
#include "app/client_launch.h"

#include <cstdlib>
#include <memory>

#include "app/launcher.h"
#include "util/deployment_settings.h"
#include "util/text.h"

namespace tarvolen {

namespace {

constexpr char kReferrerFile[] = "ref.txt";
constexpr size_t kMaxReferrer = 32;

void AppendReferrerAndOwnLine(Launcher& launcher) {
  if (launcher.referrer) {
    launcher.run.run_command += " -ref=";
    launcher.run.run_command += *launcher.referrer;
  }
  if (launcher.own_command_line) {
    // Appended with no separator, so the text must bring its own leading space.
    launcher.run.run_command += *launcher.own_command_line;
  }
}

}  // namespace

std::optional<std::string> ReadReferrer(Files& files, Log& log) {
  std::unique_ptr<File> file = files.Open(kReferrerFile, "r");
  if (file == nullptr) {
    LogMessage(log, nullptr, "No referer found\n");
    return std::nullopt;
  }
  char read[kMaxReferrer];
  size_t count = file->Read(read, sizeof(read));
  file.reset();
  std::string referrer;
  // The buffer is not NUL-terminated, so count bounds the loop too. Only ASCII letters and digits
  // stay, which keeps the referrer one argument: "ab-1 c" gives "ab1c". An empty file gives an
  // empty string, not nullopt.
  for (size_t i = 0; i < count && read[i] != '\0'; ++i) {
    if (IsAsciiLetter(read[i]) || IsAsciiDigit(read[i]))
      referrer.push_back(read[i]);
  }
  LogMessage(log, nullptr, "Found referer: %s\n", referrer.c_str());
  return referrer;
}

std::string FallbackClientArguments(const char* game_server) {
  return std::string(" -server=") + game_server +
         ":2100 -cache=vellac -udp -noprefetch -ats";
}

void BuildClientCommandLine(Launcher& launcher, const char* tag) {
  launcher.run.run_command += tag;
  AppendReferrerAndOwnLine(launcher);
}

bool LaunchClient(Launcher& launcher) {
  return launcher.platform.process->Launch(launcher.run.run_command);
}

void FallbackLaunch(Launcher& launcher) {
  Reporter& reporter = launcher.reporter;
  // "Cound" is the launcher's text as sites and guides know it; it is kept
  // on purpose, spelling included.
  SetStatus(reporter, "Cound not load tarvolen.lc.  Attempting Fallback Command");
  std::string& command = launcher.run.run_command;
  if (command.empty()) command = deployment::kDefaultClient;
  // Must come before anything is appended, while the command is still a bare file name.
  if (!launcher.platform.files->Exists(command.c_str())) {
    FatalStop(reporter,
              "Could not load tarvolen.lc and fallback command not available");
  }
  command += kFallbackTag;
  command += FallbackClientArguments(deployment::kFallbackGameServer);
  AppendReferrerAndOwnLine(launcher);
  if (!LaunchClient(launcher)) {
    FatalStop(reporter, "Fatal: Launch of Ostrel failed");
  }
}

void NormalLaunch(Launcher& launcher, const char* tag) {
  SetStatus(launcher.reporter, "Downloads Complete.  Running Client = %s",
            launcher.run.run_command.c_str());
  BuildClientCommandLine(launcher, tag);
  if (!LaunchClient(launcher)) {
    FatalStop(launcher.reporter, "Fatal: Launch of Ostrel failed");
  }
  launcher.platform.process->ExitAtOnce(0);
  std::abort();  // an exit never returns
}

}  // namespace tarvolen
