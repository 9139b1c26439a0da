#ifndef TARVOLEN_ARCHIVE_ARCHIVE_FORMAT_H_
#define TARVOLEN_ARCHIVE_ARCHIVE_FORMAT_H_

#include <cstdint>

namespace tarvolen {

// The decrypted payload of an archive: the magic, then per entry a name, the
// stored size, the method, for "zlib" and "bzip" the unpacked size, and the
// data; an empty name (or the end of the payload) ends it.
inline constexpr char kArchiveMagic[] = "Tarvole2";
inline constexpr int kArchiveMagicSize = 8;
inline constexpr int kEntryNameSize = 128;
inline constexpr int kEntrySizeFieldSize = 8;
inline constexpr int kEntryMethodSize = 4;

inline constexpr char kMethodRaw[] = "raw ";
inline constexpr char kMethodZlib[] = "zlib";
inline constexpr char kMethodBzip[] = "bzip";

// The largest stored or unpacked size an entry may declare.
inline constexpr uint32_t kMaxEntrySize = 100000000;

// Every archive file, checksum header included, stays below this many bytes:
// the payload size was a signed 32-bit number in the launchers players have.
// Readers refuse a file of this size or more; writers never make one.
inline constexpr int64_t kArchiveFileSizeLimit = int64_t{1} << 31;

}  // namespace tarvolen

#endif  // TARVOLEN_ARCHIVE_ARCHIVE_FORMAT_H_
