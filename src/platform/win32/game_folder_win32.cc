#include "platform/win32/game_folder_win32.h"

#include <windows.h>

#include <string>

#include "platform/game_folder_path.h"
#include "util/own_files.h"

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

// True when the name `native` stands for no folder and no read-only file,
// which are never replaced.
bool MayReplace(const std::string& native) {
  DWORD attributes = GetFileAttributesA(native.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES ||
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) ==
             0;
}

// The path the system gives the file or folder `path` opens, upper-cased
// (names in the game folder are ASCII); empty on an error.
std::string FinalPath(const std::string& path) {
  HANDLE handle = CreateFileA(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::string();
  char final_path[MAX_PATH * 2];
  DWORD length = GetFinalPathNameByHandleA(
      handle, final_path, sizeof(final_path), FILE_NAME_NORMALIZED);
  CloseHandle(handle);
  if (length == 0 || length >= sizeof(final_path)) return std::string();
  std::string text(final_path, length);
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// True when opening `native` opens the file of that name in its folder, not
// what a link there points to.
bool IsFileItself(const std::string& native) {
  size_t separator = native.find_last_of('\\');
  std::string folder =
      separator == std::string::npos ? "." : native.substr(0, separator);
  std::string name =
      separator == std::string::npos ? native : native.substr(separator + 1);
  std::string folder_path = FinalPath(folder);
  std::string file_path = FinalPath(native);
  if (folder_path.empty() || file_path.empty()) return false;
  if (folder_path.back() != '\\') folder_path += '\\';
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return file_path == folder_path + name;
}

// Renames `native` to the first free slot, then `temporary` to `native`;
// puts `native` back when the second rename fails.
bool ReplaceBySettingAside(const std::string& temporary,
                           const std::string& native) {
  if (!IsFileItself(native)) return false;
  for (int slot = 0; slot < kSetAsideFileSlots; ++slot) {
    const std::string aside = SetAsideFileName(slot);
    if (!MoveFileA(native.c_str(), aside.c_str())) continue;
    if (MoveFileA(temporary.c_str(), native.c_str())) return true;
    MoveFileA(aside.c_str(), native.c_str());
    return false;
  }
  return false;
}

}  // namespace

bool BeginReplacementInGameFolder(const char* path,
                                  const CreateOptions& options,
                                  std::string* temporary, std::string* native) {
  std::string folder;
  if (!WalkToName(path, options.make_folders, &folder, native) ||
      !MayReplace(*native)) {
    return false;
  }
  char made[MAX_PATH];
  if (GetTempFileNameA(folder.empty() ? "." : folder.c_str(), "tvl", 0, made) ==
      0) {
    return false;
  }
  *temporary = made;
  return true;
}

bool CompleteReplacement(const std::string& temporary,
                         const std::string& native) {
  if (MayReplace(native) && (MoveFileExA(temporary.c_str(), native.c_str(),
                                         MOVEFILE_REPLACE_EXISTING) ||
                             ReplaceBySettingAside(temporary, native))) {
    return true;
  }
  DeleteFileA(temporary.c_str());
  return false;
}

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
