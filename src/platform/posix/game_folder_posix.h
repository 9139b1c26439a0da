#ifndef TARVOLEN_PLATFORM_POSIX_GAME_FOLDER_POSIX_H_
#define TARVOLEN_PLATFORM_POSIX_GAME_FOLDER_POSIX_H_

#include <string>

#include "platform/files.h"

namespace tarvolen {

// The walks behind Files::CreateInGameFolder and DeleteInGameFolder: each
// folder from the working directory down is opened relative to the one
// above it with O_NOFOLLOW | O_DIRECTORY, and the last name is handled
// relative to the descriptor of its folder, so no symbolic link is ever
// followed. For the POSIX layer only.

// Returns a descriptor open for writing (close-on-exec) on an empty regular
// file at `path`: a plain file of one name is truncated in place; a link,
// a file with other names, or another kind of file is unlinked and a new
// file made in its place (O_EXCL). -1 when refused or on an error.
int OpenForWritingInGameFolder(const char* path, const CreateOptions& options);

// A new file beside the target of an atomic replacement
// (CreateOptions::replace_on_close): `file` is open for writing
// (close-on-exec) on the file `temporary` in the folder open as `folder`,
// which is to take the name `name` there. The caller owns both descriptors.
struct Replacement {
  int folder = -1;
  int file = -1;
  std::string temporary;
  std::string name;
};

// Makes the new file of a replacement of `path`: "tvl", hexadecimal digits
// and ".tmp", made with O_EXCL, so never a file that was there, with the
// permission bits of a plain file at `path`. False (nothing left open or
// made) when refused as by OpenForWritingInGameFolder, when a folder or a
// link to one stands at the name, or on an error.
bool BeginReplacementInGameFolder(const char* path,
                                  const CreateOptions& options,
                                  Replacement* replacement);

// Unlinks `path` relative to its folder. False when refused or on an error.
bool UnlinkInGameFolder(const char* path);

}  // namespace tarvolen

#endif  // TARVOLEN_PLATFORM_POSIX_GAME_FOLDER_POSIX_H_
