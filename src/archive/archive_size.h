#ifndef TARVOLEN_ARCHIVE_ARCHIVE_SIZE_H_
#define TARVOLEN_ARCHIVE_ARCHIVE_SIZE_H_

#include <cstdint>
#include <string>

#include "archive/archive_format.h"
#include "archive/archive_writer.h"
#include "archive/checksum.h"

namespace tarvolen {

// The bytes of an archive file around its entries: the checksum header,
// the magic and the empty name that ends the archive.
inline constexpr uint64_t kArchiveFrameSize =
    kChecksumHeaderSize + kArchiveMagicSize + kEntryNameSize;

// The bytes one entry takes in the archive file when `method` (kRaw, kZlib
// or kBzip) stores it in `stored_size` bytes of data.
uint64_t EntryRecordSize(EntryMethod method, uint64_t stored_size);

// The fewest bytes an entry of `size` unpacked bytes can take when packed
// by `method`: exact for kRaw; for the compressing methods the fields
// alone, since data may compress to almost nothing; for kAuto the smaller
// of the two.
uint64_t EntryRecordSizeAtLeast(EntryMethod method, uint64_t size);

// The publisher's refusal of an archive file of `size` bytes (exactly, or
// at least) for the update `update_name`: it names both and says to split
// the update.
std::string ArchiveTooLargeError(const std::string& update_name, uint64_t size,
                                 bool exact);

}  // namespace tarvolen

#endif  // TARVOLEN_ARCHIVE_ARCHIVE_SIZE_H_
