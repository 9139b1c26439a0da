#ifndef TARVOLEN_PLATFORM_WIN32_OWN_FILE_WIN32_H_
#define TARVOLEN_PLATFORM_WIN32_OWN_FILE_WIN32_H_

#include <cstdio>
#include <string>

namespace tarvolen {

// The launcher's own files on Win32, behind Files::OpenOwn, DeleteOwn,
// MakeOwnTemporary and RemoveReplacementLeftovers (see platform/files.h for
// the contracts). A file is opened only when it is a file on a disk
// (GetFileType) without FILE_ATTRIBUTE_REPARSE_POINT whose path, as the
// system gives it for the open handle, is the game folder's and its own
// name: under Wine a Unix link to a file shows as a plain file, and only
// that path tells it. Anything else at a name is replaced, never deleted or
// opened by its name: a new file made beside it (GetTempFileNameA, "tvl",
// hex digits, ".tmp") is renamed over it, which replaces the name itself.
// For the Win32 layer only.

// The stream of OpenOwn; null when refused or on an error.
FILE* OpenOwnFile(const std::string& name, const char* mode);

bool DeleteOwnFile(const std::string& name);

bool MakeOwnTemporaryFile(std::string* name);

int RemoveReplacementLeftoversBelow(const std::string& folder);

}  // namespace tarvolen

#endif  // TARVOLEN_PLATFORM_WIN32_OWN_FILE_WIN32_H_
