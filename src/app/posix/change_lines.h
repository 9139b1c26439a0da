#ifndef TARVOLEN_APP_POSIX_CHANGE_LINES_H_
#define TARVOLEN_APP_POSIX_CHANGE_LINES_H_

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace tarvolen {

// Writes one plain line per change of the view, for logs and pipes:
//   "status: TEXT", "label: TEXT", "problem N: TEXT", "progress: N%",
//   "notice: TEXT", "download: TEXT". A control set to the text it already
// shows is no change and writes nothing. The download line is written at
// most every kDownloadLineIntervalMs. Line ends inside a text are written
// as blanks.
inline constexpr uint32_t kDownloadLineIntervalMs = 5000;

class ChangeLines {
 public:
  explicit ChangeLines(FILE* out) : out_(out) {}

  void Text(int control_id, const char* text);
  void Progress(int position);
  void Notice(const char* text);
  // The run's download line `text` as it stands at `now_ms` (a millisecond
  // counter that may wrap): written when it is the first one or
  // kDownloadLineIntervalMs have passed since the last one written.
  void Download(const char* text, uint32_t now_ms);

 private:
  void WriteLine(const char* prefix, const char* text);

  FILE* out_;
  std::map<int, std::string> shown_;
  int progress_ = -1;
  bool download_written_ = false;
  uint32_t download_written_ms_ = 0;
};

}  // namespace tarvolen

#endif  // TARVOLEN_APP_POSIX_CHANGE_LINES_H_
