#ifndef TARVOLEN_APP_CLIENT_LAUNCH_H_
#define TARVOLEN_APP_CLIENT_LAUNCH_H_

#include <optional>
#include <string>

#include "util/launcher_version.h"

namespace tarvolen {

class Files;
struct Launcher;
struct Log;

// How the launcher ran, as the client is told (each begins and ends with a
// blank).
inline constexpr char kDeveloperTag[] =
    " -launcher=Dev-TS-" TARVOLEN_LAUNCHER_VERSION " ";
inline constexpr char kAlternateTag[] =
    " -launcher=Alt-TS-" TARVOLEN_LAUNCHER_VERSION " ";
inline constexpr char kMainTag[] =
    " -launcher=Lch-TS-" TARVOLEN_LAUNCHER_VERSION " ";
inline constexpr char kFallbackTag[] =
    " -launcher=FALLBACK-TS-" TARVOLEN_LAUNCHER_VERSION " ";

// The letters and digits among the first 32 characters of "ref.txt" (up to
// a zero byte), logged; absent, logged too, when the file cannot be opened.
std::optional<std::string> ReadReferrer(Files& files, Log& log);

// The fallback client arguments for a game server address (dotted IPv4).
std::string FallbackClientArguments(const char* game_server);

// Appends the tag, " -ref=" and the referrer when there is one, and the own
// command line when there is one, to the run command.
void BuildClientCommandLine(Launcher& launcher, const char* tag);

// Starts the client from the run command. Returns whether it started.
bool LaunchClient(Launcher& launcher);

// Starts the built-in client when no command file could be read: the run
// command becomes the whole fallback command line. Returns once the client
// started; a missing client or a failed start is a fatal stop.
void FallbackLaunch(Launcher& launcher);

// Starts the client with `tag` and ends the process with exit code 0; a
// failed start is a fatal stop.
[[noreturn]] void NormalLaunch(Launcher& launcher, const char* tag);

}  // namespace tarvolen

#endif  // TARVOLEN_APP_CLIENT_LAUNCH_H_
