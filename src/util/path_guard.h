#ifndef TARVOLEN_UTIL_PATH_GUARD_H_
#define TARVOLEN_UTIL_PATH_GUARD_H_

#include <string_view>

namespace tarvolen {

// True when `path` names a file or folder inside the game folder (the
// working directory): not empty, not absolute (no drive letter and ":", no
// leading "/" or "\") and without a ".." component, "/" and "\" both
// separating components. Judges the text only; nothing on disk is read.
bool StaysInGameFolder(std::string_view path);

}  // namespace tarvolen

#endif  // TARVOLEN_UTIL_PATH_GUARD_H_
