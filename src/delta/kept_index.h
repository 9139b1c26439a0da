#ifndef TARVOLEN_DELTA_KEPT_INDEX_H_
#define TARVOLEN_DELTA_KEPT_INDEX_H_

#include <string>

#include "delta/block_index.h"
#include "platform/files.h"

namespace tarvolen {

// The block index of the archive in place, kept beside it under the
// archive's file name + kKeptIndexSuffix (util/own_file_names.h), so that
// its next patch knows which of its blocks the new archive has at the same
// place without decrypting or hashing them. The file is a version 1 index
// file (BlockIndexText) of that archive, written after the archive was put
// in place: so the archive's modification time is never later than the
// kept index's while the archive stays as it was. What it says is the
// launcher's own record, never a site's: made from an index or bytes the
// launcher verified.

// The kept index's file name for the archive file `archive`.
std::string KeptIndexName(const char* archive);

// Keeps `index` as the index of the archive `archive` as it stands now,
// replacing any kept before. False when the file cannot be written whole;
// no kept index is left then. Worker thread.
bool KeepIndex(Files& files, const char* archive, const BlockIndex& index);

// As KeepIndex, with the index file at `index_path` (either version).
bool KeepIndexFile(Files& files, const char* archive, const char* index_path);

// Makes the index of the archive `archive` (keyed by `update_name`) from
// its bytes and keeps it, as KeepIndex: for an archive just fetched whole
// and verified. Its blocks are decrypted and summed on helper threads
// (InParallel), all joined before it returns. False, leaving no kept index,
// when the archive cannot be read whole or is no archive file's size.
bool KeepBuiltIndex(Files& files, const char* archive, const char* update_name);

// The kept index of the archive `archive`, when there is one and it still
// describes the archive: the file parses, the archive was modified no later
// than it, and its archive-size is the archive's size and its checksum the
// archive's first 24 bytes. Otherwise false, and `index` unspecified: a
// kept index of another archive, or of this one since changed, is never
// taken. Worker thread.
bool ReadKeptIndex(Files& files, const char* archive, BlockIndex* index);

}  // namespace tarvolen

#endif  // TARVOLEN_DELTA_KEPT_INDEX_H_
