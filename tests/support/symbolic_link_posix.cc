/*
 * Makes and removes symbolic links with the plain POSIX calls, reporting the system's reason when
 * a link cannot be made.
 */
#include "tests/support/symbolic_link.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tarvolen::testing {

::testing::AssertionResult MakeSymbolicLink(const std::string& target,
                                            const std::string& link) {
  std::error_code error;
  // A relative link text is resolved from the link's own folder: "a/x" stored in "b/link" would
  // lead to "b/a/x".
  std::filesystem::path absolute = std::filesystem::absolute(target, error);
  if (error) {
    return ::testing::AssertionFailure()
           << "no absolute path for " << target << ": " << error.message();
  }
  if (::symlink(absolute.c_str(), link.c_str()) != 0) {
    return ::testing::AssertionFailure()
           << "symlink " << link << ": " << std::strerror(errno);
  }
  return ::testing::AssertionSuccess();
}

bool RemoveSymbolicLink(const std::string& link) {
  // unlink does not follow a symbolic link, so the target stays.
  return ::unlink(link.c_str()) == 0;
}

}  // namespace tarvolen::testing
