#ifndef TARVOLEN_ARCHIVE_PATH_PARTS_H_
#define TARVOLEN_ARCHIVE_PATH_PARTS_H_

#include <string>

namespace tarvolen {

// A path text split the Windows way: only "\" separates directories ("/" is
// an ordinary character), a leading letter and ":" is the drive. Each part is
// cut to its capacity.
struct PathParts {
  static constexpr size_t kDriveCapacity = 2;
  static constexpr size_t kDirectoryCapacity = 255;
  static constexpr size_t kFileNameCapacity = 255;
  static constexpr size_t kFileNameAfterSeparatorCapacity = 256;
  static constexpr size_t kExtensionCapacity = 256;
  static constexpr size_t kFullCapacity = 260;

  std::string drive;      // "C:" or empty
  std::string directory;  // before the last "\", without it
  std::string file_name;  // after the last "\", without the extension
  std::string extension;  // from the last "." after the last "\", with it
  std::string full;       // the whole input
};

// Splits `path` (null or empty gives all parts empty). The first character
// after the drive is never taken as a separator or as the start of an
// extension.
PathParts SplitPath(const char* path);

// Lower-cases all five parts by ASCII rules.
void LowerPathParts(PathParts* parts);

}  // namespace tarvolen

#endif  // TARVOLEN_ARCHIVE_PATH_PARTS_H_
