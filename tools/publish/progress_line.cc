/*
 * Redraws a single percentage line by means of carriage returns, only when wanted and on a
 * terminal; Clear blanks it and does nothing when no line is shown.
 */
#include "publish/progress_line.h"

#include <unistd.h>

namespace tarvolen::publish {

ProgressLine::ProgressLine(FILE* out, bool wanted)
    : out_(out), active_(wanted && ::isatty(::fileno(out)) == 1) {}

void ProgressLine::Show(uintmax_t done_bytes, uintmax_t total_bytes,
                        size_t done_files, size_t total_files) {
  if (!active_) return;
  unsigned percent =
      total_bytes == 0 ? 100
                       : static_cast<unsigned>(done_bytes * 100 / total_bytes);
  std::fprintf(out_, "\rpacking %3u%% (%zu/%zu files)", percent, done_files,
               total_files);
  std::fflush(out_);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  // Forty spaces cover the 22 fixed characters and 18 digits of counts.
  std::fprintf(out_, "\r%40s\r", "");
  std::fflush(out_);
  shown_ = false;
}

}  // namespace tarvolen::publish
