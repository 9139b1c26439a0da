#ifndef TARVOLEN_TESTS_E2E_POSIX_SITE_H_
#define TARVOLEN_TESTS_E2E_POSIX_SITE_H_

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

 private:
  std::string folder_;
};

// The publisher binary of this build.
std::string PublisherPath();

}  // namespace tarvolen::testing

#endif  // TARVOLEN_TESTS_E2E_POSIX_SITE_H_
