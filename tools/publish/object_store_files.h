#ifndef TARVOLEN_TOOLS_PUBLISH_OBJECT_STORE_FILES_H_
#define TARVOLEN_TOOLS_PUBLISH_OBJECT_STORE_FILES_H_

#include <set>
#include <string>
#include <vector>

#include "trust/manifest.h"

namespace tarvolen::publish {

// The publisher's record of its sign runs on a site, kept in the site
// beside the manifest: what prune needs to know which objects the recent
// manifests name. Launchers never fetch it; it holds nothing but the
// serials and object names the manifests show anyway.
inline constexpr char kSignHistoryFile[] = "tarvolen-publish.history";

// Writes SITE/tarvolen.objects (the file whose manifest line says the site
// has its object store) unless it already holds kObjectStoreText.
bool WriteObjectStoreFile(const std::string& site, std::string* error);

// Puts every archive and block index `manifest` lists, read from `site`,
// into SITE/objects/ under its object file name (see ObjectFileName): a
// hard link where the file system allows it, else a copy, each made under
// a temporary name and renamed into place. An object already there is kept
// when it is the same file or has the digest of its name, else replaced.
// Returns false with `error` set at the first failure (objects made until
// then stay: each is whole and named after its bytes).
bool WriteObjects(const std::string& site, const Manifest& manifest,
                  std::string* error);

// Adds one sign run, the object names of `manifest`'s files, at the end of
// SITE/kSignHistoryFile (created when missing).
bool RecordSignRun(const std::string& site, const Manifest& manifest,
                   std::string* error);

// The object names of the last `runs` sign runs of SITE/kSignHistoryFile
// (fewer when it holds fewer). False with `error` set when it cannot be
// read or is not in its format.
bool RecentObjectNames(const std::string& site, int runs,
                       std::set<std::string>* names, std::string* error);

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_OBJECT_STORE_FILES_H_
