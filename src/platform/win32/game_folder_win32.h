#ifndef TARVOLEN_PLATFORM_WIN32_GAME_FOLDER_WIN32_H_
#define TARVOLEN_PLATFORM_WIN32_GAME_FOLDER_WIN32_H_

#include <string>

#include "platform/files.h"

namespace tarvolen {

// The walks behind Files::CreateInGameFolder and DeleteInGameFolder. Each
// folder from the working directory down must be a folder without
// FILE_ATTRIBUTE_REPARSE_POINT (a junction, a symbolic link, or under Wine
// a Unix link to a folder). A link to a file cannot always be told from a
// file (under Wine it shows as a plain file), and deleting or renaming it by
// name acts on what it points to there, so the last name is first replaced:
// an empty file made beside it (GetTempFileNameA, "tvl" and hex digits and
// ".tmp") is renamed over it, which replaces the name itself, never what a
// link there points to. For the Win32 layer only.

// Puts a new empty regular file at `path` and sets `*native` to the path to
// open it by. False when refused (a reparse point on the way, a folder or
// a read-only file at the name) or on an error.
bool PrepareFileInGameFolder(const char* path, const CreateOptions& options,
                             std::string* native);

// Deletes the file at `path` the same way. False when refused, when there
// is no file of that name, or on an error.
bool DeleteFileInGameFolder(const char* path);

}  // namespace tarvolen

#endif  // TARVOLEN_PLATFORM_WIN32_GAME_FOLDER_WIN32_H_
