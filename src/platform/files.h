#ifndef TARVOLEN_PLATFORM_FILES_H_
#define TARVOLEN_PLATFORM_FILES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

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

  // Gives the open file the mode of a program, 0755, where the platform
  // keeps mode bits (POSIX); does nothing elsewhere. Acts on the open file,
  // never through its name. False on an error.
  virtual bool MakeExecutable() = 0;

  // Closes the file. True when every byte written reached the system (a
  // full disk often shows only here); the file is closed either way, and
  // nothing but destruction may follow.
  virtual bool Close() = 0;
};

// What the file system reports of a file: its size and its last
// modification time, in seconds and nanoseconds since 1970-01-01 UTC, as
// finely as the platform keeps it (the rest is 0).
struct FileStamp {
  int64_t size = 0;
  int64_t modified_seconds = 0;
  int32_t modified_nanoseconds = 0;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// How Files::CreateInGameFolder treats the folders on the way to a file.
struct CreateOptions {
  // Missing folders are made, each as a real folder inside the one above
  // it; without it a missing folder fails the call.
  bool make_folders = false;
  // The file is written under a temporary name beside its target ("tvl",
  // hexadecimal digits, ".tmp": a new file, never one that was there) and
  // takes the target's name only in a Close() that succeeds, in one rename
  // that replaces whatever stood there (a link: the link itself). Until
  // then the target is as it was; a failed Close() or a destruction without
  // Close() removes the temporary file and leaves the target as it was. So
  // a crash of the launcher never leaves the target cut short (the data are
  // not synced to the disk first), and a file in use can be replaced: on
  // POSIX the rename is enough; on Win32 a file that cannot be replaced (a
  // running program) is first renamed aside to the first free one of
  // SetAsideFileName's names at the top of the game folder. A plain file at
  // the name passes its permission bits on (POSIX), and MakeExecutable acts
  // on the new file.
  bool replace_on_close = false;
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

  // The stamp of the regular file `path` names (a link is followed). False,
  // leaving `stamp` unchanged, when there is none: missing, a folder, or
  // anything else but a file.
  virtual bool Stat(const char* path, FileStamp* stamp) = 0;

  // Opens for writing from its start ("wb") the file `path` names inside
  // the game folder (the working directory), never following a symbolic
  // link, junction or other reparse point. Each folder on the way, from the
  // game folder down, must be a real folder: a link among them fails the
  // call. What stands at the last name is never written through: a link
  // there, or anything else but a plain file of that one name, is replaced
  // by a new regular file (Win32 replaces a plain file too, since a link
  // may look like one); a folder, a link to one, or a file that cannot be
  // written fails the call. Returns null when the path is empty, absolute,
  // has a ".." component or names a folder, leads through a link or a
  // missing folder, or the file cannot be made; nothing outside the game
  // folder is changed either way.
  virtual std::unique_ptr<File> CreateInGameFolder(
      const char* path, const CreateOptions& options) = 0;

  // Deletes the file `path` names inside the game folder, never following
  // a link on the way: a link among its folders fails the call, a link at
  // the last name is deleted itself, never what it points to. False when
  // the path is refused as by CreateInGameFolder, the file did not exist,
  // or it could not go.
  virtual bool DeleteInGameFolder(const char* path) = 0;
  // The launcher's own files: `name` is a file name at the top of the game
  // folder (the working directory), without folders. Opens it with the
  // modes of Open, never following a link and only as a regular file on a
  // disk, and never blocking (a FIFO or a device is never opened for
  // reading or writing).
  // - "r", "rb": a regular file of that name; anything else (a link, a
  //   FIFO, a device, a folder) is null, as a missing file is.
  // - "r+b" as "rb", and only a file of that one name (no hard link to it
  //   elsewhere), since it is written through.
  // - "w", "wb", "w+b": a regular file of that one name is emptied in
  //   place (keeping its owner and mode); whatever else stands there is
  //   removed first (a link itself, never what it points to; a FIFO; a
  //   device node; a hard link, whose other names keep their file; an
  //   empty folder, never a folder's contents) and a new file made, which
  //   no one else had open. Null when what stands there cannot be removed
  //   (a folder that is not empty, a name the folder's permissions keep) or
  //   the file cannot be made.
  // Not inherited by a process the launcher starts.
  virtual std::unique_ptr<File> OpenOwn(const char* name, const char* mode) = 0;

  // Removes whatever stands at the own file `name` (as OpenOwn, above): a
  // file, a link itself, an empty folder. False when nothing was there or
  // it could not go.
  virtual bool DeleteOwn(const char* name) = 0;

  // Makes a new empty file of the launcher's own at the top of the game
  // folder, under a name of the replacements' pattern
  // (IsReplacementTemporaryName: "tvl", hexadecimal digits, ".tmp") that
  // stood for nothing before, and sets `*name` to it. False on an error.
  virtual bool MakeOwnTemporary(std::string* name) = 0;

  // Removes the regular files whose names the replacements' temporary
  // files take (IsReplacementTemporaryName), in the game folder and every
  // folder below it, never following a link (a link of that name stays, as
  // does what it points to). Returns how many went.
  virtual int RemoveReplacementLeftovers() = 0;
};

// A File that hands every call to another File, which it owns. Test fakes
// derive from it and override only the calls they change.
class FileWrapper : public File {
 public:
  explicit FileWrapper(std::unique_ptr<File> target)
      : target_(std::move(target)) {}

  File& target() { return *target_; }

  bool SetBuffer(size_t size) override { return target_->SetBuffer(size); }
  size_t Read(void* buffer, size_t size) override {
    return target_->Read(buffer, size);
  }
  bool ReadLine(char* buffer, int size) override {
    return target_->ReadLine(buffer, size);
  }
  size_t Write(const void* data, size_t size) override {
    return target_->Write(data, size);
  }
  bool Flush() override { return target_->Flush(); }
  bool Seek(int64_t offset, Whence whence) override {
    return target_->Seek(offset, whence);
  }
  int64_t Tell() override { return target_->Tell(); }
  bool Failed() override { return target_->Failed(); }
  bool MakeExecutable() override { return target_->MakeExecutable(); }
  bool Close() override { return target_->Close(); }

 private:
  std::unique_ptr<File> target_;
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
  bool Stat(const char* path, FileStamp* stamp) override {
    return target_.Stat(path, stamp);
  }
  std::unique_ptr<File> CreateInGameFolder(
      const char* path, const CreateOptions& options) override {
    return target_.CreateInGameFolder(path, options);
  }
  bool DeleteInGameFolder(const char* path) override {
    return target_.DeleteInGameFolder(path);
  }
  std::unique_ptr<File> OpenOwn(const char* name, const char* mode) override {
    return target_.OpenOwn(name, mode);
  }
  bool DeleteOwn(const char* name) override { return target_.DeleteOwn(name); }
  bool MakeOwnTemporary(std::string* name) override {
    return target_.MakeOwnTemporary(name);
  }
  int RemoveReplacementLeftovers() override {
    return target_.RemoveReplacementLeftovers();
  }

 private:
  Files& target_;
};

// The file system of this platform.
std::unique_ptr<Files> NewNativeFiles();

}  // namespace tarvolen

#endif  // TARVOLEN_PLATFORM_FILES_H_
