#ifndef TARVOLEN_TRUST_SERIAL_STATE_H_
#define TARVOLEN_TRUST_SERIAL_STATE_H_

#include <cstdint>

namespace tarvolen {

class Files;

// The state file in the game folder that keeps the highest manifest serial
// accepted so far, as one decimal and a line end, and the temporary file it
// is written through.
inline constexpr char kSerialFile[] = "tarvolen.serial";
inline constexpr char kSerialTemporaryFile[] = "TMPtarvolen.serial";

// What ReadAcceptedSerial returns when no serial is recorded.
inline constexpr int64_t kNoSerial = -1;

// The serial recorded by WriteAcceptedSerial, or kNoSerial when none is:
// no state file, or one that does not hold exactly a serial. A write broken
// off after the state file was removed is found in the temporary file.
// Worker thread only.
int64_t ReadAcceptedSerial(Files& files);

// Records `serial` (0 or more): writes the temporary file, then puts it in
// place of the state file. Returns false when the temporary file cannot be
// written (the earlier record stays) or moved into place.
bool WriteAcceptedSerial(Files& files, int64_t serial);

}  // namespace tarvolen

#endif  // TARVOLEN_TRUST_SERIAL_STATE_H_
