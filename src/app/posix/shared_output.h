#ifndef TARVOLEN_APP_POSIX_SHARED_OUTPUT_H_
#define TARVOLEN_APP_POSIX_SHARED_OUTPUT_H_

#include <cstdio>

namespace tarvolen {

// Whether `out` writes where standard output does: the same file, pipe or
// terminal (as with 2>&1), so that what one leaves without a line end is
// followed by what the other writes.
bool SharesStandardOutput(FILE* out);

}  // namespace tarvolen

#endif  // TARVOLEN_APP_POSIX_SHARED_OUTPUT_H_
