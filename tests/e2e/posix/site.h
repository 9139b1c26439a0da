#ifndef TARVOLEN_TESTS_E2E_POSIX_SITE_H_
#define TARVOLEN_TESTS_E2E_POSIX_SITE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace tarvolen::testing {

// A download site made the way a game maker makes one: a folder with a
// command file and archives written by the real tarvolen-publish.
class Site {
 public:
  explicit Site(std::string folder);

  const std::string& folder() const { return folder_; }

  void WriteCommandFile(const std::string& contents);

  // Publishes the files below `base` named by `paths` (relative to `base`)
  // as the update `name`; returns the archive's file name.
  std::string Publish(const std::string& name, const std::string& base,
                      const std::vector<std::string>& paths,
                      const std::string& method = "auto");

  // Signs the folder as a game maker does, with the real publisher's
  // `sign` for `site_name` with `serial` and the key in the file
  // `key_path`, expiring in 2099: the manifest lists the command file, the
  // archives and the block indexes `Publish` wrote beside them.
  void Sign(const std::string& site_name, int64_t serial,
            const std::string& key_path) const;

  // Writes the folder's tarvolen.manifest as the publisher would not: for
  // `site_name`, with `serial` and `expires`, listing the command file and
  // every file whose name begins with "qar" or "QAR" (in ascending order of
  // name), signed with the key in the file `key_path`. A file that cannot
  // be digested or a key that cannot be loaded fails the test and leaves
  // the old manifest.
  void WriteSignedManifest(const std::string& site_name, int64_t serial,
                           int64_t expires, const std::string& key_path) const;

 private:
  std::string folder_;
};

// The publisher binary of this build.
std::string PublisherPath();

}  // namespace tarvolen::testing

#endif  // TARVOLEN_TESTS_E2E_POSIX_SITE_H_
