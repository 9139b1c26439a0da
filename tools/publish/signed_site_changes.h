#ifndef TARVOLEN_TOOLS_PUBLISH_SIGNED_SITE_CHANGES_H_
#define TARVOLEN_TOOLS_PUBLISH_SIGNED_SITE_CHANGES_H_

#include <string>
#include <vector>

namespace tarvolen::publish {

// The one finding for a signed site whose files changed after it was
// signed: `changed` (file names in `site`) no longer match its
// tarvolen.manifest, `unlisted` are files launchers with keys fetch that it
// does not list; at least one of them is not empty. Says that the site must
// be signed again and names the files, without a line end.
std::string ChangedAfterSigning(const std::string& site,
                                const std::vector<std::string>& changed,
                                const std::vector<std::string>& unlisted);

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_SIGNED_SITE_CHANGES_H_
