#ifndef TARVOLEN_APP_POSIX_CHANGE_LINES_H_
#define TARVOLEN_APP_POSIX_CHANGE_LINES_H_

#include <cstdio>
#include <map>
#include <string>

namespace tarvolen {

// Writes one plain line per change of the view, for logs and pipes:
//   "status: TEXT", "label: TEXT", "problem N: TEXT", "progress: N%",
//   "notice: TEXT". A control set to the text it already shows is no
// change and writes nothing. Line ends inside a text are written as blanks,
// other control characters as TerminalText shows them.
class ChangeLines {
 public:
  explicit ChangeLines(FILE* out) : out_(out) {}

  void Text(int control_id, const char* text);
  void Progress(int position);
  void Notice(const char* text);

 private:
  void WriteLine(const char* prefix, const char* text);

  FILE* out_;
  std::map<int, std::string> shown_;
  int progress_ = -1;
};

}  // namespace tarvolen

#endif  // TARVOLEN_APP_POSIX_CHANGE_LINES_H_
