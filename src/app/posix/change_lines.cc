#include "app/posix/change_lines.h"

#include "platform/view.h"

namespace tarvolen {

namespace {

void WriteLine(FILE* out, const char* prefix, const char* text) {
  std::fputs(prefix, out);
  for (const char* p = text; *p != '\0'; ++p) {
    std::fputc(*p == '\n' || *p == '\r' ? ' ' : *p, out);
  }
  std::fputc('\n', out);
  std::fflush(out);
}

}  // namespace

void WriteTextChange(FILE* out, int control_id, const char* text) {
  if (control_id == kControlStatus) {
    WriteLine(out, "status: ", text);
  } else if (control_id == kControlProblemLabel) {
    WriteLine(out, "label: ", text);
  } else {
    char prefix[32];
    std::snprintf(prefix, sizeof(prefix), "problem %d: ",
                  control_id - kControlProblem1 + 1);
    WriteLine(out, prefix, text);
  }
}

void WriteProgressChange(FILE* out, int position) {
  std::fprintf(out, "progress: %d%%\n", position);
  std::fflush(out);
}

void WriteNotice(FILE* out, const char* text) { WriteLine(out, "notice: ", text); }

}  // namespace tarvolen
