#ifndef TARVOLEN_ARCHIVE_STORED_ENTRY_H_
#define TARVOLEN_ARCHIVE_STORED_ENTRY_H_

#include <cstdint>

namespace tarvolen {

// An archive entry as the archive stores it: the length of its stored
// (packed) data and their Xxh64 (archive/xxh64.h). Two entries that agree
// in both unpack to the same bytes.
struct StoredEntry {
  int64_t size = 0;
  uint64_t hash = 0;

  friend bool operator==(const StoredEntry&, const StoredEntry&) = default;
};

}  // namespace tarvolen

#endif  // TARVOLEN_ARCHIVE_STORED_ENTRY_H_
