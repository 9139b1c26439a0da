#ifndef TARVOLEN_NET_TEMPORARY_DOWNLOAD_H_
#define TARVOLEN_NET_TEMPORARY_DOWNLOAD_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tarvolen {

class File;
class Files;
struct Reporter;

// The file "TMP" + local name that a body is received into before it may
// replace the local file. Unless it is committed or left behind, the file
// is closed and deleted when the guard goes out of scope, so every early
// return of a fetch cleans up. A fault of the file system is a fatal stop.
// Worker thread only.
class TemporaryDownload {
 public:
  // What opening does with the bytes an earlier run left in the file.
  enum class Start {
    kEmpty,      // empties the file (or creates it), for writing in order
    kKeepBytes,  // keeps them, for reading and writing anywhere (ReadAt,
                 // WriteAt); creates the file when there is none
  };

  // Opens the file for writing; a failure is the fatal stop "Fatal: Cannot
  // write to output file: <local name>".
  TemporaryDownload(Files& files, Reporter& reporter, const char* local_name,
                    Start start = Start::kEmpty);
  ~TemporaryDownload();
  TemporaryDownload(const TemporaryDownload&) = delete;
  TemporaryDownload& operator=(const TemporaryDownload&) = delete;
  // Takes over `other`'s file and duty; `other` is left settled, owning
  // nothing.
  TemporaryDownload(TemporaryDownload&& other) noexcept;

  const char* path() const { return path_.c_str(); }

  // Appends `size` bytes; a short write is the fatal stop "Fatal: Cannot
  // write to <local name>". Before FinishWriting only.
  void Write(const char* data, int size);

  // The file's size when it was opened (0 with Start::kEmpty).
  int64_t kept_size() const { return kept_size_; }

  // Reads up to `size` bytes from `offset` on; returns how many came (fewer
  // at the end of the file). Opened with Start::kKeepBytes only.
  size_t ReadAt(int64_t offset, char* data, size_t size);

  // Writes `size` bytes at `offset`; a failure is the fatal stop of Write.
  // Opened with Start::kKeepBytes only.
  void WriteAt(int64_t offset, const char* data, size_t size);

  // Closes the file, so buffered bytes reach the disk; a failure is a short
  // write, the same fatal stop as Write's.
  void FinishWriting();

  // Closes and deletes the file now.
  void Discard();

  // Closes the file and keeps it as it is: a body cut off while it was
  // received stays for a look at what came.
  void LeaveBehind();

  // After FinishWriting: deletes the local file and moves this one in its
  // place; a failed move is the fatal stop "Fatal: Could not move file
  // <local name>".
  void Commit();

  // Commit, but into the file `name` in place of the local file, which
  // stays as it was; a failed move is the fatal stop "Fatal: Could not move
  // file <name>".
  void CommitAs(const char* name);

 private:
  void Close();

  Files& files_;
  Reporter& reporter_;
  std::string local_name_;
  std::string path_;
  std::unique_ptr<File> file_;  // null once closed
  int64_t kept_size_ = 0;
  int64_t position_ = -1;  // of the stream after the last WriteAt, or -1
  bool settled_ = false;   // committed, left behind or discarded
};

}  // namespace tarvolen

#endif  // TARVOLEN_NET_TEMPORARY_DOWNLOAD_H_
