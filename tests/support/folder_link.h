#ifndef TARVOLEN_TESTS_SUPPORT_FOLDER_LINK_H_
#define TARVOLEN_TESTS_SUPPORT_FOLDER_LINK_H_

#include <string>

namespace tarvolen::testing {

// Makes `link` a symbolic link to the folder `target`, so that the folder
// has a second spelling. Under Wine, whose own links are no-ops, it is a
// Unix symbolic link, which Wine shows as a reparse point. False with
// `error` set when this system cannot make one.
bool MakeFolderLink(const std::string& target, const std::string& link,
                    std::string* error);

// Removes a link MakeFolderLink made, leaving its target as it is. False
// when it stays.
bool RemoveFolderLink(const std::string& link);

// A folder link made for the life of the object, removed before the
// folders around it are (a recursive removal would go through it).
class ScopedFolderLink {
 public:
  ScopedFolderLink(const std::string& target, const std::string& link)
      : link_(link), made_(MakeFolderLink(target, link, &error_)) {}
  ~ScopedFolderLink() {
    if (made_) RemoveFolderLink(link_);
  }
  ScopedFolderLink(const ScopedFolderLink&) = delete;
  ScopedFolderLink& operator=(const ScopedFolderLink&) = delete;

  bool made() const { return made_; }
  const std::string& error() const { return error_; }

 private:
  std::string link_;
  std::string error_;
  bool made_;
};

}  // namespace tarvolen::testing

#endif  // TARVOLEN_TESTS_SUPPORT_FOLDER_LINK_H_
