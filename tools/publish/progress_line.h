#ifndef TARVOLEN_TOOLS_PUBLISH_PROGRESS_LINE_H_
#define TARVOLEN_TOOLS_PUBLISH_PROGRESS_LINE_H_

#include <cstdint>
#include <cstdio>

namespace tarvolen::publish {

// One line redrawn in place on a terminal: "packing  42% (12/340 files)".
// Silent when `wanted` is false or `out` is not a terminal.
class ProgressLine {
 public:
  ProgressLine(FILE* out, bool wanted);

  void Show(uintmax_t done_bytes, uintmax_t total_bytes, size_t done_files,
            size_t total_files);
  // Removes the line again.
  void Clear();

 private:
  FILE* out_;
  bool active_;
  bool shown_ = false;
};

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_PROGRESS_LINE_H_
