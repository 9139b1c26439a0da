#ifndef TARVOLEN_PLATFORM_POSIX_OWN_FILE_POSIX_H_
#define TARVOLEN_PLATFORM_POSIX_OWN_FILE_POSIX_H_

#include <cstdio>
#include <string>

namespace tarvolen {

// The launcher's own files on POSIX, behind Files::OpenOwn, DeleteOwn,
// MakeOwnTemporary and RemoveReplacementLeftovers (see platform/files.h for
// the contracts). Every name is looked at with lstat and opened with
// O_NOFOLLOW | O_NONBLOCK, then checked again on the open descriptor, so
// neither a link nor a FIFO is ever gone through. For the POSIX layer only.

// The stream of OpenOwn, close-on-exec; null (with errno set) when refused
// or on an error.
FILE* OpenOwnFile(const std::string& name, const char* mode);

bool DeleteOwnFile(const std::string& name);

bool MakeOwnTemporaryFile(std::string* name);

int RemoveReplacementLeftoversBelow(const char* folder);

}  // namespace tarvolen

#endif  // TARVOLEN_PLATFORM_POSIX_OWN_FILE_POSIX_H_
