/*
 * Walks from the command file to the update lines in it, then to the archive and block index each
 * line names, and stops at the first problem. An empty string means none was found. Names where
 * nothing stands pass, so only what exists under a wrong file type is reported.
 */
#include "publish/named_archives.h"

#include <sys/stat.h>

#include <cerrno>

#include "delta/block_index.h"
#include "publish/regular_file.h"
#include "publish/site_entries.h"

namespace tarvolen::publish {

namespace {

constexpr char kCommandFile[] = "tarvolen.lc";

// NotRegularFile, but nothing for a name where nothing stands.
std::string NotRegularIfThere(const std::string& path) {
  struct stat status;
  // Only ENOENT counts as absent; after another lstat failure NotRegularFile still decides.
  if (::lstat(path.c_str(), &status) != 0 && errno == ENOENT) return "";
  return NotRegularFile(path);
}

}  // namespace

std::string UnsignableNamedFile(const std::string& site) {
  // A missing command file is left to the digest of the site's files.
  const std::string command_path = site + "/" + kCommandFile;
  std::string text;
  std::string error;
  if (!ReadRegularFile(command_path, kCommandFileReadLimit, &text, &error)) {
    // The failed read doesn't say whether the file is missing, so lstat asks again.
    struct stat status;
    const bool missing =
        ::lstat(command_path.c_str(), &status) != 0 && errno == ENOENT;
    return missing ? "" : error;
  }
  for (const SiteUpdate& update : SiteUpdates(text)) {
    const std::string path = site + "/" + update.archive;
    for (const std::string& file : {path, path + kBlockIndexSuffix}) {
      const std::string problem = NotRegularIfThere(file);
      if (!problem.empty()) {
        return problem + " (update " + update.name +
               "), so it cannot be signed and launchers with keys refuse "
               "the update";
      }
    }
  }
  return "";
}

}  // namespace tarvolen::publish
