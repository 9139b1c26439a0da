#ifndef TARVOLEN_TOOLS_PUBLISH_SITE_SERIALS_H_
#define TARVOLEN_TOOLS_PUBLISH_SITE_SERIALS_H_

#include <string>

namespace tarvolen::publish {

// When the tarvolen.manifest of `old_site` has a higher serial than that of
// `new_site` (both there and well-formed), the sentence that says so: the
// two are given the wrong way round, or launchers with keys that took the
// old site refuse the new one. Empty otherwise.
std::string SwappedSites(const std::string& old_site,
                         const std::string& new_site);

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_SITE_SERIALS_H_
