#include "platform/win32/game_folder_win32.h"

#include <windows.h>

#include <string>

#include "platform/game_folder_path.h"

namespace tarvolen {

namespace {

bool IsRealFolder(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Checks the folders of `parts` from the working directory down, making a
// missing one when `make`, and sets `*folder` to the path of the last one
// (empty for the working directory). False when one is a reparse point, is
// no folder, or is missing.
bool WalkFolders(const GameFolderPath& parts, bool make, std::string* folder) {
  folder->clear();
  for (const std::string& name : parts.folders) {
    if (!folder->empty()) *folder += '\\';
    *folder += name;
    if (GetFileAttributesA(folder->c_str()) == INVALID_FILE_ATTRIBUTES &&
        make) {
      CreateDirectoryA(folder->c_str(), nullptr);
    }
    if (!IsRealFolder(*folder)) return false;
  }
  return true;
}

bool WalkToName(const char* path, bool make, std::string* folder,
                std::string* native) {
  GameFolderPath parts;
  if (!SplitGameFolderPath(path, &parts) || !WalkFolders(parts, make, folder)) {
    return false;
  }
  *native = folder->empty() ? parts.name : *folder + '\\' + parts.name;
  return true;
}

// Replaces whatever file or file link stands at `native` in `folder` by an
// empty regular file of its own. A folder, a link to one, a read-only file
// or a file in use stays, and the call fails.
bool ReplaceWithEmptyFile(const std::string& folder,
                          const std::string& native) {
  DWORD attributes = GetFileAttributesA(native.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) !=
          0) {
    return false;
  }
  char temporary[MAX_PATH];
  if (GetTempFileNameA(folder.empty() ? "." : folder.c_str(), "tvl", 0,
                       temporary) == 0) {
    return false;
  }
  if (MoveFileExA(temporary, native.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return true;
  }
  DeleteFileA(temporary);
  return false;
}

}  // namespace

bool PrepareFileInGameFolder(const char* path, const CreateOptions& options,
                             std::string* native) {
  std::string folder;
  return WalkToName(path, options.make_folders, &folder, native) &&
         ReplaceWithEmptyFile(folder, *native);
}

bool DeleteFileInGameFolder(const char* path) {
  std::string folder;
  std::string native;
  if (!WalkToName(path, /*make=*/false, &folder, &native) ||
      GetFileAttributesA(native.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return false;
  }
  return ReplaceWithEmptyFile(folder, native) && DeleteFileA(native.c_str());
}

}  // namespace tarvolen
