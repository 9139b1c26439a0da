#include "platform/win32/own_file_win32.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "util/own_files.h"
#include "util/path_guard.h"

namespace tarvolen {

namespace {

// Folders below the game folder that the leftover walk goes into at most.
constexpr int kMaxDepth = 64;

constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The path the system gives the open `handle`, upper-cased (names in the
// game folder are ASCII); empty on an error.
std::string FinalPathOf(HANDLE handle) {
  char path[MAX_PATH * 2];
  DWORD length = GetFinalPathNameByHandleA(handle, path, sizeof(path),
                                           FILE_NAME_NORMALIZED);
  if (length == 0 || length >= sizeof(path)) return std::string();
  return Upper(std::string(path, length));
}

// The same for the folder `folder`, with a "\" at its end.
std::string FolderPath(const std::string& folder) {
  HANDLE handle =
      CreateFileA(folder.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::string();
  std::string path = FinalPathOf(handle);
  CloseHandle(handle);
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

// Opens the file `name` in `folder` ("." for the game folder) with
// `access` when it is a file on a disk of that very name (see the header);
// when `one_name`, only a file without other names (hard links).
HANDLE OpenVerified(const std::string& folder, const std::string& name,
                    DWORD access, bool one_name) {
  const std::string path = folder == "." ? name : folder + '\\' + name;
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (IsDeviceName(name.c_str()) || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle =
      CreateFileA(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  BY_HANDLE_FILE_INFORMATION info;
  const std::string folder_path = FolderPath(folder);
  if (GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      (one_name && info.nNumberOfLinks != 1) || folder_path.empty() ||
      FinalPathOf(handle) != folder_path + Upper(name)) {
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

// Removes a real folder at `name` when it is empty; false when something
// stands there that is not a file and cannot go (a folder that is not
// empty, a link to a folder).
bool ClearFolder(const std::string& name) {
  DWORD attributes = GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return true;
  }
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
         RemoveDirectoryA(name.c_str()) != 0;
}

// Puts a new empty file at `name` in the game folder, replacing whatever
// file or file link stands there, and returns it open with `access`. A
// read-only file stays, and the call fails.
HANDLE ReplaceWithNewFile(const std::string& name, DWORD access) {
  DWORD attributes = GetFileAttributesA(name.c_str());
  if (IsDeviceName(name.c_str()) || !ClearFolder(name) ||
      (attributes != INVALID_FILE_ATTRIBUTES &&
       (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
       (attributes & FILE_ATTRIBUTE_READONLY) != 0)) {
    return INVALID_HANDLE_VALUE;
  }
  char temporary[MAX_PATH];
  if (GetTempFileNameA(".", "tvl", 0, temporary) == 0) {
    return INVALID_HANDLE_VALUE;
  }
  if (!MoveFileExA(temporary, name.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileA(temporary);
    return INVALID_HANDLE_VALUE;
  }
  // What stands at the name now is the new file, unless something took
  // its place in the meantime: that is refused.
  return OpenVerified(".", name, access, /*one_name=*/true);
}

// A stream over `handle`, which it takes; text or binary as `mode` says.
FILE* StreamOf(HANDLE handle, const char* mode, bool read_only) {
  int flags = std::strchr(mode, 'b') != nullptr ? _O_BINARY : _O_TEXT;
  if (read_only) flags |= _O_RDONLY;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  FILE* stream = _fdopen(fd, mode);
  if (stream == nullptr) _close(fd);
  return stream;
}

int RemoveLeftoversIn(const std::string& folder, int depth) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int removed = 0;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    const DWORD attributes = found.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (depth > 0)
        removed += RemoveLeftoversIn(folder + '\\' + name, depth - 1);
      continue;
    }
    if (!IsReplacementTemporaryName(name)) continue;
    // Deleted by name only once the name is known to be the file itself.
    HANDLE handle = OpenVerified(folder, name, 0, /*one_name=*/false);
    if (handle == INVALID_HANDLE_VALUE) continue;
    CloseHandle(handle);
    if (DeleteFileA((folder + '\\' + name).c_str())) ++removed;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return removed;
}

}  // namespace

FILE* OpenOwnFile(const std::string& name, const char* mode) {
  const bool update = std::strchr(mode, '+') != nullptr;
  const DWORD access =
      GENERIC_READ | (update || mode[0] == 'w' ? GENERIC_WRITE : 0);
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (mode[0] == 'r') {
    handle = OpenVerified(".", name, access, /*one_name=*/update);
  } else if (mode[0] == 'w') {
    handle = OpenVerified(".", name, access, /*one_name=*/true);
    if (handle != INVALID_HANDLE_VALUE && !SetEndOfFile(handle)) {
      CloseHandle(handle);
      return nullptr;
    }
    if (handle == INVALID_HANDLE_VALUE) {
      handle = ReplaceWithNewFile(name, access);
    }
  }
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return StreamOf(handle, mode, (access & GENERIC_WRITE) == 0);
}

bool DeleteOwnFile(const std::string& name) {
  DWORD attributes = GetFileAttributesA(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return ClearFolder(name);
  }
  HANDLE handle = ReplaceWithNewFile(name, 0);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return DeleteFileA(name.c_str()) && attributes != INVALID_FILE_ATTRIBUTES;
}

bool MakeOwnTemporaryFile(std::string* name) {
  char made[MAX_PATH];
  if (GetTempFileNameA(".", "tvl", 0, made) == 0) return false;
  const char* base = made;
  for (const char* p = made; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') base = p + 1;
  }
  *name = base;
  return true;
}

int RemoveReplacementLeftoversBelow(const std::string& folder) {
  return RemoveLeftoversIn(folder, kMaxDepth);
}

}  // namespace tarvolen
