#ifndef TARVOLEN_TOOLS_PUBLISH_RELEASE_LIST_FILES_H_
#define TARVOLEN_TOOLS_PUBLISH_RELEASE_LIST_FILES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "trust/release_list.h"
#include "trust/signature.h"

namespace tarvolen::publish {

// Takes sign's "--rollout PATH SHARE" (at most once) and "--channel
// NAME=PATH" (any number) out of `arguments` into `list`; `given` tells
// whether any was there. False with `error` for a malformed or repeated
// one. Leaves every other argument in place.
bool TakeReleaseOptions(std::vector<std::string>* arguments, ReleaseList* list,
                        bool* given, std::string* error);

// What a launcher would make of the pair in the folder `path` of `site`:
// empty when PATH/tarvolen.manifest parses, is signed by `key`, names the
// site `site_name` (or none when it is empty), has not expired at `now`
// and lists PATH/tarvolen.lc with its SHA-256 and size; otherwise the
// reason. `serial` takes the manifest's serial when it parses.
std::string ReleasePairProblem(const std::string& site, const std::string& path,
                               const PublicKey& key,
                               const std::string& site_name, int64_t now,
                               int64_t* serial);

// Writes SITE/tarvolen.releases holding `list`. False with `error`.
bool WriteReleaseListFile(const std::string& site, const ReleaseList& list,
                          std::string* error);

// The release folders of `list`: the staged one, then the channels'.
std::vector<std::string> ReleasePaths(const ReleaseList& list);

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_RELEASE_LIST_FILES_H_
