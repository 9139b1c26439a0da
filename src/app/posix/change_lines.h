#ifndef TARVOLEN_APP_POSIX_CHANGE_LINES_H_
#define TARVOLEN_APP_POSIX_CHANGE_LINES_H_

#include <cstdio>

namespace tarvolen {

// One plain line per view change, for logs and pipes:
//   "status: TEXT", "label: TEXT", "problem N: TEXT", "progress: N%",
//   "notice: TEXT". Embedded line ends are written as blanks.
void WriteTextChange(FILE* out, int control_id, const char* text);
void WriteProgressChange(FILE* out, int position);
void WriteNotice(FILE* out, const char* text);

}  // namespace tarvolen

#endif  // TARVOLEN_APP_POSIX_CHANGE_LINES_H_
