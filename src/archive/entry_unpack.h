#ifndef TARVOLEN_ARCHIVE_ENTRY_UNPACK_H_
#define TARVOLEN_ARCHIVE_ENTRY_UNPACK_H_

#include <cstddef>
#include <cstdint>

namespace tarvolen {

// How an entry's stored data are packed.
enum class EntryPacking { kZlib, kBzip };

// Unpacks the `stored_size` bytes at `stored` into `output`, which has room
// for `capacity` bytes, in one go (zlib's uncompress, or bzip2's buffer to
// buffer decompression with small-memory mode off); sets `*length` to the
// bytes unpacked. Returns null, or the reader's failure text: "Invalid
// compressed data" or "Invalid bzip2 data" (data that unpack to more than
// `capacity` bytes among them). Touches nothing but its arguments, so it
// may run on any thread.
const char* UnpackEntry(EntryPacking packing, const unsigned char* stored,
                        uint32_t stored_size, unsigned char* output,
                        uint32_t capacity, size_t* length);

}  // namespace tarvolen

#endif  // TARVOLEN_ARCHIVE_ENTRY_UNPACK_H_
