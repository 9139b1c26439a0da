#ifndef TARVOLEN_TESTS_SUPPORT_SYMBOLIC_LINK_H_
#define TARVOLEN_TESTS_SUPPORT_SYMBOLIC_LINK_H_

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace tarvolen::testing {

// Makes a symbolic link at `link` pointing to `target`, a file or folder
// that must exist; both are paths of the platform, relative to the working
// directory or absolute, and the link points to the target's absolute path.
// On POSIX by symlink(); for the Win32 build under Wine, whose own links are
// no-ops, by the Unix `ln -s`, so the link is what a Windows program finds
// when one was planted from outside: a link to a folder shows
// FILE_ATTRIBUTE_REPARSE_POINT, a link to a file shows as a plain file; on
// Windows itself by CreateSymbolicLinkW. Returns once the link can be seen;
// a failure says why.
::testing::AssertionResult MakeSymbolicLink(const std::string& target,
                                            const std::string& link);

// Removes a link MakeSymbolicLink made, leaving its target as it is. False
// when it stays.
bool RemoveSymbolicLink(const std::string& link);

// A symbolic link made for the life of the object and removed when it ends,
// so that it goes before the folders around it do (a recursive removal
// would go through it, and under Wine one hangs there).
class ScopedSymbolicLink {
 public:
  // The link is removed by the path it has now: a test that ends in
  // another working folder (an assertion that failed there) still removes
  // it, before its temporary folder goes.
  ScopedSymbolicLink(const std::string& target, const std::string& link)
      : link_(std::filesystem::absolute(link).string()),
        made_(MakeSymbolicLink(target, link)) {}
  ~ScopedSymbolicLink() {
    if (made_) RemoveSymbolicLink(link_);
  }
  ScopedSymbolicLink(const ScopedSymbolicLink&) = delete;
  ScopedSymbolicLink& operator=(const ScopedSymbolicLink&) = delete;

  // Success, or why the link could not be made.
  const ::testing::AssertionResult& made() const { return made_; }

 private:
  std::string link_;
  ::testing::AssertionResult made_;
};

}  // namespace tarvolen::testing

#endif  // TARVOLEN_TESTS_SUPPORT_SYMBOLIC_LINK_H_
