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

// Begins an atomic replacement (CreateOptions::replace_on_close) of the
// file at `path`: makes a new empty file beside it (GetTempFileNameA, as
// above) and sets `*temporary` to its path and `*native` to the target's.
// False (nothing made) when refused as by PrepareFileInGameFolder or on an
// error; the target is not touched.
bool BeginReplacementInGameFolder(const char* path,
                                  const CreateOptions& options,
                                  std::string* temporary, std::string* native);

// Renames the written `temporary` over `native`. A target that cannot be
// replaced while it is in use (a running program) is first renamed to the
// first free SetAsideFileName slot at the top of the game folder, but only
// when its name is the file itself (the path the system gives the open file
// is that of its folder and name): a link there would have its target moved
// instead. False when neither works, with `temporary` deleted and `native`
// as it was.
bool CompleteReplacement(const std::string& temporary,
                         const std::string& native);

// Deletes the file at `path` the same way. False when refused, when there
// is no file of that name, or on an error.
bool DeleteFileInGameFolder(const char* path);

}  // namespace tarvolen

#endif  // TARVOLEN_PLATFORM_WIN32_GAME_FOLDER_WIN32_H_
