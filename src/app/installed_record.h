#ifndef TARVOLEN_APP_INSTALLED_RECORD_H_
#define TARVOLEN_APP_INSTALLED_RECORD_H_

#include <optional>
#include <string>
#include <vector>

#include "archive/stored_entry.h"
#include "platform/files.h"
#include "util/own_file_names.h"
#include "verify/file_digest.h"

namespace tarvolen {

// The record of the incremental install mode in the game folder
// (kInstalledFile, written through kInstalledTemporaryFile: see
// util/own_file_names.h): what was extracted, archive by archive.

// The size of the checksum header an archive begins with.
inline constexpr int kArchiveHeaderSize = 24;

// A file as the file system reported it right after it was written, and
// the entry it was written from.
struct InstalledFile {
  std::string name;  // the entry name, as the archive spells it
  FileStamp stamp;
  StoredEntry stored;

  friend bool operator==(const InstalledFile&, const InstalledFile&) = default;
};

// One extracted archive: the local archive file as it was when its entries
// had been written, and each file it wrote (each name once).
struct InstalledArchive {
  std::string local_name;  // "qar<40 hex digits>.qar"
  FileStamp stamp;
  std::string header;  // the first kArchiveHeaderSize bytes
  // The SHA-256 and size the archive was verified with (with built-in
  // keys: its line in the manifest it was accepted under); none when the
  // run checked no SHA-256.
  std::optional<FileDigest> digest;
  std::vector<InstalledFile> files;

  friend bool operator==(const InstalledArchive&,
                         const InstalledArchive&) = default;
};

// The archives in update-list order.
using InstalledRecord = std::vector<InstalledArchive>;

// The record's text (format version 3), line by line, each line ended by
// "\n" alone:
//   tarvolen-installed 3
//   archive <size> <seconds>.<nanoseconds> <header> <files> <local name>
//   sha256 <size> <SHA-256>  or  sha256 none          (the digest)
//   file <size> <seconds>.<nanoseconds> <stored size> <stored hash> <name>
//   ...                               (<files> such lines, more archives)
//   end
// Sizes and the file count are decimals of 1 to 18 digits without leading
// zeros, seconds the same with an optional "-", nanoseconds exactly nine
// digits, the header 48, the SHA-256 64 and the stored hash 16 lower-case
// hexadecimal digits; a name is the rest of its line, 1 to 255 printable
// ASCII characters. Version 2 had no stored size and hash: such a record
// is none.
std::string FormatInstalledRecord(const InstalledRecord& record);

// Reads a record's text. False for anything that is not exactly the
// format above (another version, a line cut short, bytes after "end"),
// leaving `record` empty.
bool ParseInstalledRecord(const std::string& text, InstalledRecord* record);

// The record in the game folder: empty when there is none, or when the
// file is damaged, of another version or larger than 64 MiB. The file is
// read and parsed a piece at a time, never held whole. Worker thread only.
InstalledRecord ReadInstalledRecord(Files& files);

// Writes `record` to the temporary file, then puts it in place of the
// record. False when the temporary file cannot be written (the earlier
// record stays) or moved into place (there is then no record, which a
// later run takes as nothing installed). Worker thread only.
bool WriteInstalledRecord(Files& files, const InstalledRecord& record);

}  // namespace tarvolen

#endif  // TARVOLEN_APP_INSTALLED_RECORD_H_
