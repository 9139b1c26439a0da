/*
 * Does the size arithmetic for archive files: what one entry's record takes, the least it can take
 * before packing, and the refusal text when the total is too large.
 */
#include "archive/archive_size.h"

#include <algorithm>

namespace tarvolen {

namespace {

// Name, stored size and method; the compressing methods add the unpacked
// size.
constexpr uint64_t kRawFieldsSize =
    kEntryNameSize + kEntrySizeFieldSize + kEntryMethodSize;
constexpr uint64_t kPackedFieldsSize = kRawFieldsSize + kEntrySizeFieldSize;

}  // namespace

uint64_t EntryRecordSize(EntryMethod method, uint64_t stored_size) {
  return (method == EntryMethod::kRaw ? kRawFieldsSize : kPackedFieldsSize) +
         stored_size;
}

uint64_t EntryRecordSizeAtLeast(EntryMethod method, uint64_t size) {
  switch (method) {
    case EntryMethod::kRaw:
      return EntryRecordSize(EntryMethod::kRaw, size);
    case EntryMethod::kZlib:
    case EntryMethod::kBzip:
      return kPackedFieldsSize;
    case EntryMethod::kAuto:
      break;
  }
  // Raw is the smaller bound only for tiny entries: 2 bytes make 140 + 2 = 142 against 148, while
  // from 8 bytes up the 148 bytes of fields are the bound.
  return std::min(EntryRecordSize(EntryMethod::kRaw, size), kPackedFieldsSize);
}

std::string ArchiveTooLargeError(const std::string& update_name, uint64_t size,
                                 bool exact) {
  return "the archive of update " + update_name + " would take " +
         (exact ? "" : "at least ") + std::to_string(size) +
         " bytes; the launcher reads only archives under " +
         std::to_string(kArchiveFileSizeLimit) +
         " bytes (2 GiB): split the update into smaller updates";
}

}  // namespace tarvolen
