#ifndef TARVOLEN_TOOLS_PUBLISH_PLATFORM_NAMES_H_
#define TARVOLEN_TOOLS_PUBLISH_PLATFORM_NAMES_H_

#include <string>
#include <vector>

#include "commands/platform_keywords.h"

namespace tarvolen::publish {

// A platform identity as launchers are built with it: OS and architecture
// name, as in the keywords ("Linux", "x86_64").
struct PlatformIdentity {
  std::string os;
  std::string arch;

  std::string Label() const { return os + "/" + arch; }
  // Points into this identity: valid while it lives unchanged.
  PlatformNames Names() const { return {os.c_str(), arch.c_str()}; }
};

// Win32/x86, Linux/x86_64 and Linux/arm64: the platforms check and diff
// read a site for when no --platform is given.
std::vector<PlatformIdentity> DefaultPlatforms();

// Every platform launchers are built for, the defaults among them: their
// keywords in a command file are no mistake although they are not checked,
// as one command file serves the launchers of every platform.
const std::vector<PlatformIdentity>& KnownPlatforms();

// The labels ("Linux/x86_64") of `platforms`, in order.
std::vector<std::string> PlatformLabels(
    const std::vector<PlatformIdentity>& platforms);

// Parses "OS/ARCH[,OS/ARCH...]" (names of 1 to 9 printable characters
// without blanks, "/" or ","), appending to `platforms`; false with `error`
// set when it does not parse. The error names --platform, whose value this
// is; what was appended before it stays.
bool ParsePlatforms(const std::string& text,
                    std::vector<PlatformIdentity>* platforms,
                    std::string* error);

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_PLATFORM_NAMES_H_
