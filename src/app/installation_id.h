#ifndef TARVOLEN_APP_INSTALLATION_ID_H_
#define TARVOLEN_APP_INSTALLATION_ID_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/own_file_names.h"

namespace tarvolen {

class Clock;
class Files;
struct Reporter;

// An installation's own random number, drawn once and kept in the game
// folder as kInstallationIdFile: 16 lower-case hex digits and a line feed.
// It only chooses, here, whether the installation takes a staged release;
// neither it nor anything made from it is ever sent.

// Reads the text of the file; false for anything but that form.
bool ParseInstallationId(std::string_view text, uint64_t* id);

// The text of the file for `id`.
std::string InstallationIdText(uint64_t id);

// The installation's number: the one kept, or, when there is none (or the
// file is not of that form), one drawn from `clock`'s random source and
// kept, written through kInstallationIdTemporaryFile. A number that cannot
// be kept is a "Warning: Could not write tarvolen.id" problem line and
// serves this run only. Worker thread only.
uint64_t InstallationId(Files& files, Clock& clock, Reporter& reporter);

// Whether the installation of `id` takes a staged release offered to
// `share` percent (0 to 100) of the installations. It depends on `id`
// alone; no installation takes it at 0, every one at 100, and one that
// takes it at a share takes it at every higher one.
bool TakesStagedRelease(uint64_t id, int share);

}  // namespace tarvolen

#endif  // TARVOLEN_APP_INSTALLATION_ID_H_
