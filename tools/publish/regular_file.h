#ifndef TARVOLEN_TOOLS_PUBLISH_REGULAR_FILE_H_
#define TARVOLEN_TOOLS_PUBLISH_REGULAR_FILE_H_

#include <cstdint>
#include <string>

namespace tarvolen::publish {

// The most the publisher reads of a command file and of a signing key file;
// far more than either ever holds, so that a wrong file is refused before
// it fills the memory.
inline constexpr uint64_t kCommandFileReadLimit = 16 * 1024 * 1024;
inline constexpr uint64_t kKeyFileReadLimit = 64 * 1024;

// What is wrong with `path` as a regular file to read (a link to one is
// followed), as a sentence naming it: "<path> is missing", "<path> is a
// folder, not a file", "<path> is a FIFO, not a regular file" (or a device,
// a socket); empty when it is a regular file.
std::string NotRegularFile(const std::string& path);

// Reads the regular file at `path` (a link to one is followed) into `text`
// when it holds at most `limit` bytes. Never blocks on a FIFO or reads a
// device. False with `error` set to a sentence naming `path` when it is no
// regular file (NotRegularFile), "<path> is larger than <limit> bytes", or
// "cannot read <path>: <reason>".
bool ReadRegularFile(const std::string& path, uint64_t limit, std::string* text,
                     std::string* error);

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_REGULAR_FILE_H_
