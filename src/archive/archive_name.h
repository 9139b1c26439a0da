#ifndef TARVOLEN_ARCHIVE_ARCHIVE_NAME_H_
#define TARVOLEN_ARCHIVE_ARCHIVE_NAME_H_

#include <string>

namespace tarvolen {

// Length of every archive file name: "qar", 40 hex digits, ".qar".
inline constexpr size_t kArchiveLocalNameLength = 47;

// The file name under which the archive of an update is served and kept:
// "qar" + the lower-case hex SHA-0 of the lower-cased file-name part of
// `update_name` (no directory, drive or extension) + ".qar".
std::string ArchiveLocalName(const char* update_name);

// The Blowfish key of an update's archive: the whole update name, cut to 255
// characters and lower-cased by ASCII rules.
std::string ArchiveKey(const char* update_name);

}  // namespace tarvolen

#endif  // TARVOLEN_ARCHIVE_ARCHIVE_NAME_H_
