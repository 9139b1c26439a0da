#ifndef TARVOLEN_TOOLS_PUBLISH_SOURCE_FILES_H_
#define TARVOLEN_TOOLS_PUBLISH_SOURCE_FILES_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvolen::publish {

// One file to pack and the entry name it gets.
struct SourceFile {
  std::filesystem::path path;
  std::string entry_name;  // relative to the base folder, "/" separators
  uintmax_t size = 0;
};

// Gathers the files named by `paths`: files as they are, folders walked with
// their contents in byte order of the names; a file reached twice counts
// once. Entry names are relative to `base`. Returns false with `error` set
// when a path is missing, outside `base`, neither a file nor a folder (links
// to folders are not followed), or when an entry name is over 128 bytes or a
// file over 100000000 bytes; nothing is read but folder listings and sizes.
bool CollectSourceFiles(const std::vector<std::string>& paths,
                        const std::string& base, std::vector<SourceFile>* files,
                        std::string* error);

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_SOURCE_FILES_H_
