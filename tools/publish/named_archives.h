#ifndef TARVOLEN_TOOLS_PUBLISH_NAMED_ARCHIVES_H_
#define TARVOLEN_TOOLS_PUBLISH_NAMED_ARCHIVES_H_

#include <string>

namespace tarvolen::publish {

// What keeps sign from listing every archive the update lines of
// SITE/tarvolen.lc name, for any platform: the command file is no regular
// file of at most kCommandFileReadLimit bytes (a missing one is left to the
// caller), or such an archive, or its
// block index, stands in `site` as something else than a regular file (a
// FIFO, a folder, a link to a device), which launchers with keys would then
// refuse. A sentence naming the file, or empty when there is none; an
// archive that is missing is left to check.
std::string UnsignableNamedFile(const std::string& site);

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_NAMED_ARCHIVES_H_
