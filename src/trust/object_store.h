#ifndef TARVOLEN_TRUST_OBJECT_STORE_H_
#define TARVOLEN_TRUST_OBJECT_STORE_H_

#include <string>
#include <string_view>

#include "trust/manifest.h"
#include "verify/file_digest.h"
#include "verify/object_names.h"

namespace tarvolen {

// A site's object store: every archive and block index its manifest lists,
// also under a name made of the file's own SHA-256, in the folder
// "objects/" of the site. Such a name is never given to other bytes, so
// any cache may keep what it holds for ever.
//
// The manifest says the site has the store with a file line for
// kObjectStoreFile, a file of the site holding kObjectStoreText. It is a
// file line because the manifest's parser takes no other kind of line after
// the site line: launchers that do not know the store read it as the line
// of a file they never fetch, and take the manifest as before.
inline constexpr char kObjectStoreFile[] = "tarvolen.objects";
inline constexpr char kObjectStoreText[] = "tarvolen-objects 1\n";
inline constexpr char kObjectFolder[] = "objects/";

// True when `manifest` has the line of kObjectStoreFile.
bool NamesObjectStore(const Manifest& manifest);

// The file name in the store of the file `name` with `digest`: the SHA-256
// in lower-case hex, then ".blocks" for a block index (a name ending in
// ".blocks") or ".qar" for an archive (a name ending in ".qar"); empty for
// any other name.
std::string ObjectFileName(std::string_view name, const FileDigest& digest);

// The object names of the archives and block indexes `manifest` lists
// ("objects/<sha256>.qar"), for a manifest that names the store. Keeps a
// reference to `manifest`. Worker thread only.
class ManifestObjects final : public ObjectNames {
 public:
  explicit ManifestObjects(const Manifest& manifest) : manifest_(manifest) {}

  std::string ObjectPath(const char* local_name) const override;

 private:
  const Manifest& manifest_;
};

}  // namespace tarvolen

#endif  // TARVOLEN_TRUST_OBJECT_STORE_H_
