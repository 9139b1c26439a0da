#ifndef TARVOLEN_TOOLS_PUBLISH_INDEX_FILES_H_
#define TARVOLEN_TOOLS_PUBLISH_INDEX_FILES_H_

#include <string>
#include <vector>

#include "platform/files.h"

namespace tarvolen::publish {

// Builds the block index of the archive at `archive_path` under
// `update_name` and writes it to `index_path` through `index_path` + ".tmp",
// renamed into place; a failure leaves neither file. False with `error` set
// (naming the file) when the archive is refused (see BuildBlockIndex:
// "site/qar...qar does not decrypt under the update name Data\Core.bin")
// or the index cannot be written. `blocks` (when given) gets the number of
// blocks indexed.
bool WriteIndexFor(Files& files, const std::string& archive_path,
                   const std::string& update_name,
                   const std::string& index_path, size_t* blocks,
                   std::string* error);

// True when `name` is the file name of an archive's block index:
// qar, 40 lower-case hex digits, ".qar.blocks".
bool IsIndexFileName(const std::string& name);

// What makes the index file at `index_path` unfit to sign beside the
// archive at `archive_path`: it does not parse, the archive is missing, or
// the index's archive size or checksum header is not the archive's (an
// index left from another archive). Empty when it fits. Needs no update
// name: the blocks themselves are not compared.
std::string IndexProblem(Files& files, const std::string& index_path,
                         const std::string& archive_path);

// The block index files (IsIndexFileName) among the regular files of the
// folder `site`, sorted by name. On a read error `error` is set.
std::vector<std::string> SiteIndexFiles(const std::string& site,
                                        std::string* error);

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_INDEX_FILES_H_
