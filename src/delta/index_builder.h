#ifndef TARVOLEN_DELTA_INDEX_BUILDER_H_
#define TARVOLEN_DELTA_INDEX_BUILDER_H_

#include <string>

#include "delta/block_index.h"
#include "platform/files.h"

namespace tarvolen {

// Builds the index of the archive file at `path`, decrypting its payload
// with the key of `update_name`, one block at a time. Refuses, returning
// false with `error` set (the reason, without the path), a file that cannot
// be opened or read ("cannot be read"), one shorter than its checksum
// header or of kArchiveFileSizeLimit bytes or more ("is no archive: ..."),
// one whose checksum header does not match its payload ("its checksum
// header does not match its contents"), and one whose payload does not
// begin with the archive magic under that key ("does not decrypt under the
// update name"). `index` is unchanged on failure. Any thread.
bool BuildBlockIndex(Files& files, const char* path, const char* update_name,
                     BlockIndex* index, std::string* error);

// The versions of the index file WriteBlockIndexFile writes.
enum class IndexVersion { kV1, kV2 };

// Writes BlockIndexText(index) (kV1) or SegmentedIndexText(index) (kV2) to
// `path` (created or truncated). False with
// `error` set when it cannot be written whole; a partial file may remain.
bool WriteBlockIndexFile(Files& files, const char* path,
                         const BlockIndex& index, std::string* error,
                         IndexVersion version = IndexVersion::kV1);

// Reads and parses the index file at `path`, of either version (at most
// the SegmentedIndexFileSize of the largest archive). False with `error`
// set to the reason.
bool ReadBlockIndexFile(Files& files, const char* path, BlockIndex* index,
                        std::string* error);

// True when `index` is the index of the archive at `archive_path` under
// `update_name`, as BuildBlockIndex makes it. Otherwise false with `error`
// set: the archive's refusal by BuildBlockIndex, or the first difference
// ("archive-size 4120, the archive has 5144 bytes", "checksum <index's>,
// the archive has <archive's>", "block 3 differs").
bool IndexMatchesArchive(Files& files, const BlockIndex& index,
                         const char* archive_path, const char* update_name,
                         std::string* error);

}  // namespace tarvolen

#endif  // TARVOLEN_DELTA_INDEX_BUILDER_H_
