#ifndef TARVOLEN_ARCHIVE_ARCHIVE_WRITER_H_
#define TARVOLEN_ARCHIVE_ARCHIVE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/secure_file_writer.h"

namespace tarvolen {

class Files;

// How an entry's data are stored. kAuto takes the smallest of the three.
enum class EntryMethod { kRaw, kZlib, kBzip, kAuto };

// The 4-character method field of a concrete method ("raw ", "zlib",
// "bzip"); "auto" for kAuto, which is never stored.
const char* EntryMethodText(EntryMethod method);

// Writes an update archive that ArchiveReader reads back, one entry at a
// time (an entry and one payload block in memory). Refuses what the format
// or the launcher's extraction cannot take. Any thread; no reporting: a
// failed call returns false, says why in error(), and every later call fails
// too. The file is left incomplete on failure; the caller removes it.
class ArchiveWriter {
 public:
  // `update_name` keys the encryption as the launcher's reader does. The
  // finished file stays below `file_size_limit` bytes; only tests pass a
  // limit, every archive for launchers is kept below kArchiveFileSizeLimit.
  ArchiveWriter(Files& files, const char* update_name,
                int64_t file_size_limit = kArchiveFileSizeLimit);

  // Creates `path` and writes the magic.
  bool Open(const char* path);

  // What AddEntry stored.
  struct Stored {
    EntryMethod method = EntryMethod::kRaw;
    size_t size = 0;  // bytes of the data field
  };

  // With `on`, zlib data (of kZlib, and kAuto's zlib candidate) is written
  // with full-flush points at content-defined boundaries
  // (DeflateWithFlushPoints), so a small change inside a large entry
  // changes only the compressed bytes near it; a little larger. Off by
  // default: the data are then compress2's at the best level.
  void set_zlib_flush_points(bool on) { zlib_flush_points_ = on; }

  // Appends an entry named `name` (1 to 128 bytes, no NUL, no PathFault)
  // holding `size` bytes (at most 100000000), stored by `method`; fills
  // `stored` when given. An entry that would bring the finished file to the
  // size limit is refused before any of it is written, with
  // ArchiveTooLargeError.
  bool AddEntry(const std::string& name, const void* data, size_t size,
                EntryMethod method, Stored* stored = nullptr);

  // Writes the end of the archive and its checksum header, and closes it.
  bool Finish();

  const std::string& error() const { return error_; }

 private:
  bool Fail(std::string error);
  bool WriteSize(size_t size);

  SecureFileWriter file_;
  std::string update_name_;
  int64_t file_size_limit_;
  bool zlib_flush_points_ = false;
  std::string error_;
  std::string path_;
  bool open_ = false;
};

// One entry of WriteArchive.
struct ArchiveEntry {
  std::string name;
  std::string data;
  EntryMethod method = EntryMethod::kRaw;
};

// Writes a whole archive at `path`. Returns false and fills `error` (when
// given) if any step fails.
bool WriteArchive(Files& files, const char* path, const char* update_name,
                  const std::vector<ArchiveEntry>& entries,
                  std::string* error = nullptr);

}  // namespace tarvolen

#endif  // TARVOLEN_ARCHIVE_ARCHIVE_WRITER_H_
