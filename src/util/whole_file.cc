/*
 * Reads a file in binary blocks until a read yields nothing.
 */
#include "util/whole_file.h"

#include <fstream>

namespace tarvolen {

bool ReadWholeFile(const std::filesystem::path& path, std::string* contents) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  contents->clear();
  char buffer[64 * 1024];
  // The last, shorter block fails the read but still counts in gcount.
  while (file.read(buffer, sizeof(buffer)) || file.gcount() > 0) {
    contents->append(buffer, static_cast<size_t>(file.gcount()));
  }
  return !file.bad();
}

}  // namespace tarvolen
