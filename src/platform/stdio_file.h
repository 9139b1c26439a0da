#ifndef TARVOLEN_PLATFORM_STDIO_FILE_H_
#define TARVOLEN_PLATFORM_STDIO_FILE_H_

#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/files.h"

namespace tarvolen {

// The platform's 64-bit fseek and ftell (fseeko/ftello, _fseeki64/_ftelli64).
// `whence` is SEEK_SET, SEEK_CUR or SEEK_END.
using StdioSeek = int (*)(FILE* stream, int64_t offset, int whence);
using StdioTell = int64_t (*)(FILE* stream);

// A File over an open stdio stream, which it owns: its Close() and its
// destruction are the one place a stream of Files::Open is closed. Null for
// a null stream. For the platform layers only.
std::unique_ptr<File> NewStdioFile(FILE* stream, StdioSeek seek,
                                   StdioTell tell);

// File::MakeExecutable of a stdio stream: mode 0755 for the open file where
// the platform keeps mode bits, nothing elsewhere. Each platform layer
// defines it.
bool MakeStreamExecutable(FILE* stream);

}  // namespace tarvolen

#endif  // TARVOLEN_PLATFORM_STDIO_FILE_H_
