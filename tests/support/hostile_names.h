#ifndef TARVOLEN_TESTS_SUPPORT_HOSTILE_NAMES_H_
#define TARVOLEN_TESTS_SUPPORT_HOSTILE_NAMES_H_

#include <string>
#include <vector>

namespace tarvolen::testing {

// The names a site may not give a game file on any platform, although they
// stay inside the game folder: every form of a Windows device name (any
// case, with extensions, blanks, in a folder part), parts ending in a dot or
// a blank, control bytes, bytes above 127, colons. None may ever be opened:
// on Windows some are devices.
std::vector<std::string> UnportableNames();

// The launcher's own files at the top of the game folder, in other letter
// cases and spellings, for a launcher running as `executable` (deletes and
// entries alike; the archive being extracted is the extractor's own case).
std::vector<std::string> OwnFileNames(const std::string& executable);

// Names that only look like the two kinds above and stay allowed, as they
// always were. Each is a plain file at the top of the game folder or in
// "sub/"; none is a device on any platform.
std::vector<std::string> LookalikeNames();

}  // namespace tarvolen::testing

#endif  // TARVOLEN_TESTS_SUPPORT_HOSTILE_NAMES_H_
