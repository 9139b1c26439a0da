#ifndef TARVOLEN_PLATFORM_FILES_H_
#define TARVOLEN_PLATFORM_FILES_H_

#include <cstdio>
#include <memory>

namespace tarvolen {

// File system access of the launcher. Paths are the launcher's own texts,
// relative to the working directory unless absolute; "\" and "/" both
// separate directories (the POSIX layer turns both into "/").
class Files {
 public:
  virtual ~Files() = default;

  // fopen() with the same mode strings. Returns null on failure.
  virtual FILE* Open(const char* path, const char* mode) = 0;

  // Deletes a file. Returns false when it did not exist or could not go.
  virtual bool Delete(const char* path) = 0;

  // Renames `from` to `to`, which must not exist (as MoveFile does).
  virtual bool Move(const char* from, const char* to) = 0;

  // True when a file or directory of this name exists.
  virtual bool Exists(const char* path) = 0;

  // Called after an extracted file is written and closed, with its first
  // bytes; the POSIX layer makes ELF binaries and "#!" scripts executable.
  virtual void MarkIfExecutable(const char* path, const unsigned char* head,
                                int head_size) = 0;
};

// The file system of this platform.
std::unique_ptr<Files> NewNativeFiles();

}  // namespace tarvolen

#endif  // TARVOLEN_PLATFORM_FILES_H_
