#ifndef TARVOLEN_PLATFORM_FILES_H_
#define TARVOLEN_PLATFORM_FILES_H_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tarvolen {

// An open file: a buffered stream with the meaning of C stdio (fread,
// fwrite, fgets, fseek, ftell, fflush, fclose). Destroying it closes it when
// Close() was not called, ignoring the result. One thread at a time.
class File {
 public:
  enum class Whence { kBegin, kCurrent, kEnd };

  File() = default;
  virtual ~File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Gives the stream a full buffer of `size` bytes. Only before the first
  // read or write; false when the buffer cannot be had.
  virtual bool SetBuffer(size_t size) = 0;

  // Reads up to `size` bytes into `buffer`; returns how many arrived, fewer
  // than `size` at the end of the file or on an error (Failed() tells).
  virtual size_t Read(void* buffer, size_t size) = 0;

  // Reads one line as fgets does: at most `size` - 1 characters, up to and
  // including a line end, then a terminating NUL. False when nothing was
  // read (end of file or an error).
  virtual bool ReadLine(char* buffer, int size) = 0;

  // Writes `size` bytes, possibly only into the stream's buffer; returns how
  // many were taken, fewer than `size` on an error.
  virtual size_t Write(const void* data, size_t size) = 0;

  // Hands buffered data to the system. False on an error.
  virtual bool Flush() = 0;

  // Moves to `offset` from `whence`, with 64-bit offsets on every platform.
  // Success clears the end-of-file and error states, so Seek(0, kBegin) is
  // rewind(). False on an error.
  virtual bool Seek(int64_t offset, Whence whence) = 0;

  // The current position, or -1 on an error.
  virtual int64_t Tell() = 0;

  // True when a read or write on this file has failed (ferror).
  virtual bool Failed() = 0;

  // Closes the file. True when every byte written reached the system (a
  // full disk often shows only here); the file is closed either way, and
  // nothing but destruction may follow.
  virtual bool Close() = 0;
};

// File system access of the launcher. Paths are the launcher's own texts,
// relative to the working directory unless absolute; "\" and "/" both
// separate directories (the POSIX layer turns both into "/").
class Files {
 public:
  virtual ~Files() = default;

  // Opens as fopen() does, with the same mode strings. Returns null on
  // failure. For reading (a mode beginning with "r") only a regular file
  // opens: a FIFO, a device (by its name too: "NUL", "COM1.txt") or a folder
  // is null at once, as a missing file is. The file is not inherited by a
  // process the launcher starts.
  virtual std::unique_ptr<File> Open(const char* path, const char* mode) = 0;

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

// Files that hand every call to another Files, which must outlive it. Test
// fakes derive from it and override only the calls they change.
class FilesWrapper : public Files {
 public:
  explicit FilesWrapper(Files& target) : target_(target) {}

  Files& target() { return target_; }

  std::unique_ptr<File> Open(const char* path, const char* mode) override {
    return target_.Open(path, mode);
  }
  bool Delete(const char* path) override { return target_.Delete(path); }
  bool Move(const char* from, const char* to) override {
    return target_.Move(from, to);
  }
  bool Exists(const char* path) override { return target_.Exists(path); }
  void MarkIfExecutable(const char* path, const unsigned char* head,
                        int head_size) override {
    target_.MarkIfExecutable(path, head, head_size);
  }

 private:
  Files& target_;
};

// The file system of this platform.
std::unique_ptr<Files> NewNativeFiles();

}  // namespace tarvolen

#endif  // TARVOLEN_PLATFORM_FILES_H_
