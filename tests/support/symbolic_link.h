#ifndef TARVOLEN_TESTS_SUPPORT_SYMBOLIC_LINK_H_
#define TARVOLEN_TESTS_SUPPORT_SYMBOLIC_LINK_H_

#include <string>

namespace tarvolen::testing {

// Makes a Unix symbolic link at `link` pointing to `target`, which must
// exist; both are paths of the platform, relative to the working directory
// or absolute, and the link points to the target's absolute path. On POSIX
// by symlink(); for the Win32 build under Wine by the Unix `ln`, so the
// link is what a Windows program finds when one was planted from outside:
// a link to a folder shows FILE_ATTRIBUTE_REPARSE_POINT, a link to a file
// shows as a plain file. Returns once the link can be seen; false when it
// could not be made (on Windows itself, always).
bool MakeSymbolicLink(const std::string& target, const std::string& link);

}  // namespace tarvolen::testing

#endif  // TARVOLEN_TESTS_SUPPORT_SYMBOLIC_LINK_H_
