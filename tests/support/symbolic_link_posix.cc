#include "tests/support/symbolic_link.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace tarvolen::testing {

bool MakeSymbolicLink(const std::string& target, const std::string& link) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(target, error);
  return !error && ::symlink(absolute.c_str(), link.c_str()) == 0;
}

}  // namespace tarvolen::testing
