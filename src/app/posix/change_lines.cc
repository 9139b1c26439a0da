/*
 * Turns view updates into flushed lines and remembers what it last wrote, so that repeats and too
 * frequent download lines are dropped. No lock guards that state, so calls must not overlap.
 */
#include "app/posix/change_lines.h"

#include "platform/view.h"

namespace tarvolen {

void ChangeLines::Text(int control_id, const char* text) {
  // An existing entry is left alone here, so a control's first text is written even when it is
  // empty.
  auto [it, added] = shown_.try_emplace(control_id, text);
  if (!added) {
    if (it->second == text) return;
    it->second = text;
  }
  if (control_id == kControlStatus) {
    WriteLine("status: ", text);
  } else if (control_id == kControlProblemLabel) {
    WriteLine("label: ", text);
  } else {
    char prefix[32];
    std::snprintf(prefix, sizeof(prefix), "problem %d: ",
                  control_id - kControlProblem1 + 1);
    WriteLine(prefix, text);
  }
}

void ChangeLines::Progress(int position) {
  if (position == progress_) return;
  progress_ = position;
  std::fprintf(out_, "progress: %d%%\n", position);
  std::fflush(out_);
}

void ChangeLines::Notice(const char* text) { WriteLine("notice: ", text); }

void ChangeLines::Download(const char* text, uint32_t now_ms) {
  // Unsigned subtraction survives a counter wrap: from 0xFFFFF000 to 0x00000388 gives 5000, which
  // is not below the interval, so the line is written.
  if (download_written_ &&
      static_cast<uint32_t>(now_ms - download_written_ms_) <
          kDownloadLineIntervalMs) {
    return;
  }
  download_written_ = true;
  download_written_ms_ = now_ms;
  WriteLine("download: ", text);
}

void ChangeLines::WriteLine(const char* prefix, const char* text) {
  std::fputs(prefix, out_);
  for (const char* p = text; *p != '\0'; ++p) {
    std::fputc(*p == '\n' || *p == '\r' ? ' ' : *p, out_);
  }
  std::fputc('\n', out_);
  std::fflush(out_);
}

}  // namespace tarvolen
