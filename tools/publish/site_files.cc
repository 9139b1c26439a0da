/*
 * Picks out the archives, or other files a caller's test accepts, from a site folder by file name;
 * error is written only on failure, so callers should pass it in empty.
 */
#include "publish/site_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "archive/archive_name.h"

namespace tarvolen::publish {

namespace fs = std::filesystem;

bool IsArchiveFileName(const std::string& name) {
  // The length test must come first: it keeps position 43 and the 40 digits from position 3 inside
  // the name, even for an empty one.
  if (name.size() != kArchiveLocalNameLength || name.rfind("qar", 0) != 0 ||
      name.compare(43, 4, ".qar") != 0) {
    return false;
  }
  return std::all_of(name.begin() + 3, name.begin() + 43, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

std::vector<std::string> SiteFileNames(const std::string& site,
                                       bool (*wanted)(const std::string&),
                                       std::string* error) {
  std::vector<std::string> names;
  std::error_code failure;
  for (fs::directory_iterator it(site, failure), end; !failure && it != end;
       it.increment(failure)) {
    std::string name = it->path().filename().string();
    if (wanted(name) && it->is_regular_file()) names.push_back(name);
  }
  if (failure) *error = "cannot read " + site + ": " + failure.message();
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tarvolen::publish
