#ifndef TARVOLEN_TRUST_SERIAL_STATE_H_
#define TARVOLEN_TRUST_SERIAL_STATE_H_

#include <cstdint>

#include "util/own_file_names.h"

namespace tarvolen {

class Files;

// A state file in the game folder that keeps the highest manifest serial
// accepted so far, as one decimal and a line end, and the temporary file it
// is written through.
struct SerialStateFiles {
  const char* state;
  const char* temporary;
};

// The state of the main site's manifest.
inline constexpr SerialStateFiles kMainSerialState{kSerialFile,
                                                   kSerialTemporaryFile};

// The state of the staging manifest (the one fetched from the servers of
// "developer.lc"), kept apart from the main site's.
inline constexpr SerialStateFiles kStagingSerialState{
    kStagingSerialFile, kStagingSerialTemporaryFile};

// What ReadAcceptedSerial returns when no serial is recorded.
inline constexpr int64_t kNoSerial = -1;

// The serial recorded in `state` by WriteAcceptedSerial, or kNoSerial when
// none is: no state file, or one that does not hold exactly a serial. A
// write broken off after the state file was removed is found in the
// temporary file. Reads no other state. Worker thread only.
int64_t ReadAcceptedSerial(Files& files,
                           const SerialStateFiles& state = kMainSerialState);

// Records `serial` (0 or more) in `state`: writes its temporary file, then
// puts it in place of the state file. Returns false when the temporary file
// cannot be written (the earlier record stays) or moved into place.
// Touches no other state.
bool WriteAcceptedSerial(Files& files, int64_t serial,
                         const SerialStateFiles& state = kMainSerialState);

}  // namespace tarvolen

#endif  // TARVOLEN_TRUST_SERIAL_STATE_H_
