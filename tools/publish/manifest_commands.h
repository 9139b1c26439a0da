#ifndef TARVOLEN_TOOLS_PUBLISH_MANIFEST_COMMANDS_H_
#define TARVOLEN_TOOLS_PUBLISH_MANIFEST_COMMANDS_H_

#include <string>
#include <vector>

namespace tarvolen::publish {

// The publisher's commands for the signed manifest, in the manner of
// commands.h: each takes the arguments after its command word and returns
// the exit code (0 done, 1 failed, 2 wrong usage); "--help" prints its
// usage. No private key is ever printed.
int RunKeygen(const std::vector<std::string>& arguments);
int RunSign(const std::vector<std::string>& arguments);
int RunPrune(const std::vector<std::string>& arguments);

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_MANIFEST_COMMANDS_H_
