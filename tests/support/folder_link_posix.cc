/*
 * Makes and removes folder links with symlink and unlink; unlink takes the link itself and does
 * not follow it, so the target folder stays whole.
 */
#include "tests/support/folder_link.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvolen::testing {

bool MakeFolderLink(const std::string& target, const std::string& link,
                    std::string* error) {
  if (::symlink(target.c_str(), link.c_str()) == 0) return true;
  *error = std::string("symlink: ") + std::strerror(errno);
  return false;
}

bool RemoveFolderLink(const std::string& link) {
  return ::unlink(link.c_str()) == 0;
}

}  // namespace tarvolen::testing
