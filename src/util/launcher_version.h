#ifndef TARVOLEN_UTIL_LAUNCHER_VERSION_H_
#define TARVOLEN_UTIL_LAUNCHER_VERSION_H_

// The launcher's wire version: what it states in the User-Agent of every
// request, in the first line of its log and in every tag it gives the
// client. Servers and clients read it, so it stays fixed across releases;
// the package version (the CMake project VERSION) is a separate number and
// may change with every release.
//
// A macro so that fixed texts can be composed from it at compile time
// ("-launcher=Lch-TS-" TARVOLEN_LAUNCHER_VERSION); elsewhere use
// kLauncherVersion.
#define TARVOLEN_LAUNCHER_VERSION "20081214"

namespace tarvolen {

inline constexpr char kLauncherVersion[] = TARVOLEN_LAUNCHER_VERSION;

}  // namespace tarvolen

#endif  // TARVOLEN_UTIL_LAUNCHER_VERSION_H_
