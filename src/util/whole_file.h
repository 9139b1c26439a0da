#ifndef TARVOLEN_UTIL_WHOLE_FILE_H_
#define TARVOLEN_UTIL_WHOLE_FILE_H_

#include <filesystem>
#include <string>

namespace tarvolen {

// Reads every byte of the file at `path` into `contents`. Returns false when
// the file cannot be opened or a read fails (a folder, for one); `contents`
// may then hold part of the file. For the tools and tests: the launcher
// reads through its Files service.
bool ReadWholeFile(const std::filesystem::path& path, std::string* contents);

}  // namespace tarvolen

#endif  // TARVOLEN_UTIL_WHOLE_FILE_H_
