#ifndef TARVOLEN_TOOLS_PUBLISH_SITE_FILES_H_
#define TARVOLEN_TOOLS_PUBLISH_SITE_FILES_H_

#include <string>
#include <vector>

namespace tarvolen::publish {

// True when `name` is the file name of an archive: qar, 40 lower-case hex
// digits, ".qar".
bool IsArchiveFileName(const std::string& name);

// The names of the regular files of the folder `site` for which `wanted`
// is true, sorted. On a read error `error` is set and the names read until
// then are returned.
std::vector<std::string> SiteFileNames(const std::string& site,
                                       bool (*wanted)(const std::string&),
                                       std::string* error);

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_SITE_FILES_H_
