/*
 * Writes, recognises and checks the block index files that lie beside archives. WriteIndexFor
 * builds an index in memory and moves it into place; IndexProblem reads one back and compares the
 * size and checksum header it records with the archive's. Failures come back as text that names
 * the file.
 */
#include "publish/index_files.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "archive/archive_name.h"
#include "archive/checksum.h"
#include "delta/block_index.h"
#include "delta/index_builder.h"
#include "publish/site_files.h"

namespace tarvolen::publish {

namespace fs = std::filesystem;

bool WriteIndexFor(Files& files, const std::string& archive_path,
                   const std::string& update_name,
                   const std::string& index_path, size_t* blocks,
                   std::string* error) {
  BlockIndex index;
  std::string reason;
  if (!BuildBlockIndex(files, archive_path.c_str(), update_name.c_str(), &index,
                       &reason)) {
    *error = archive_path + " " + reason;
    // The reason is matched by its exact words, so a change of that wording in the builder would
    // drop the update name from the message.
    if (reason == "does not decrypt under the update name") {
      *error += " " + update_name;
    }
    return false;
  }
  const std::string temporary = index_path + ".tmp";
  std::error_code code;
  if (!WriteBlockIndexFile(files, temporary.c_str(), index, &reason,
                           IndexVersion::kV2)) {
    // `code` only keeps remove from throwing; the write's own reason is what gets reported.
    fs::remove(temporary, code);
    *error = temporary + " " + reason;
    return false;
  }
  // Until this rename, an index already at index_path stays as it was.
  fs::rename(temporary, index_path, code);
  if (code) {
    fs::remove(temporary, code);
    *error = "cannot move the index into place at " + index_path;
    return false;
  }
  if (blocks != nullptr) *blocks = index.blocks.size();
  return true;
}

bool IsIndexFileName(const std::string& name) {
  const std::string suffix = kBlockIndexSuffix;
  // The length is tested first because compare throws when its start lies past the end of a
  // shorter name.
  return name.size() == kArchiveLocalNameLength + suffix.size() &&
         name.compare(kArchiveLocalNameLength, suffix.size(), suffix) == 0 &&
         IsArchiveFileName(name.substr(0, kArchiveLocalNameLength));
}

std::string IndexProblem(Files& files, const std::string& index_path,
                         const std::string& archive_path) {
  BlockIndex index;
  std::string error;
  if (!ReadBlockIndexFile(files, index_path.c_str(), &index, &error)) {
    return index_path + " is no block index: " + error;
  }
  std::error_code code;
  const uintmax_t size = fs::file_size(archive_path, code);
  // The extra zero byte ends the header, so that it can be compared as a C string.
  char header[kChecksumHeaderSize + 1] = {};
  if (code ||
      !ReadExact(files, archive_path.c_str(), header, kChecksumHeaderSize)) {
    return index_path + " has no archive beside it (" + archive_path +
           " is missing)";
  }
  if (static_cast<int64_t>(size) != index.archive_size ||
      index.checksum_header != header) {
    return index_path + " is not the index of " + archive_path +
           " (another archive's); make it again with tarvolen-publish index";
  }
  return "";
}

std::vector<std::string> SiteIndexFiles(const std::string& site,
                                        std::string* error) {
  return SiteFileNames(site, IsIndexFileName, error);
}

}  // namespace tarvolen::publish
