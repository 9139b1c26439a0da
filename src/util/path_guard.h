#ifndef TARVOLEN_UTIL_PATH_GUARD_H_
#define TARVOLEN_UTIL_PATH_GUARD_H_

namespace tarvolen {

// True when an archive entry name may be written below the working
// directory: not absolute (no drive letter and ":", no leading "/" or "\")
// and no ".." component, with "/" and "\" both separating components.
bool IsSafeEntryName(const char* name);

}  // namespace tarvolen

#endif  // TARVOLEN_UTIL_PATH_GUARD_H_
