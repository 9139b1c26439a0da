#ifndef TARVOLEN_REPORT_REPORTER_H_
#define TARVOLEN_REPORT_REPORTER_H_

#include <string>

#include "report/transfer_count.h"
#include "util/text.h"

namespace tarvolen {

class Halt;
class Process;
class View;
struct Log;

// The four most recent problems, oldest first. Slots fill in order and never
// empty again, so `count` says which are filled.
struct ProblemList {
  static constexpr int kSlots = 4;
  std::string slots[kSlots];
  int count = 0;
};

// The problem text logged last and how many times in a row it came, counting
// problems only (status lines between them do not break a row).
struct ProblemRepeats {
  std::string text;
  int count = 0;
};

// How many times in a row the log takes the same problem text. The next one
// is logged as kRepeatedProblemLine, the rest not at all, until another
// problem text comes.
inline constexpr int kMaxLoggedRepeats = 10;
inline constexpr char kRepeatedProblemLine[] =
    "Warning: The problem above repeats; further repeats are not logged";

// How the worker tells the user what happens: the log, the view, the problem
// list, and what ends the worker or the process. Worker thread only.
struct Reporter {
  Reporter(Log& log, View& view, Halt& halt, Process& process)
      : log(log), view(view), halt(halt), process(process) {}

  Log& log;
  View& view;
  Halt& halt;
  Process& process;
  ProblemList problems;
  ProblemRepeats repeats;
  TransferCount transfer;
};

// Status, problem and fatal texts are cut to this many characters.
inline constexpr size_t kMaxReportText = 1023;
// Notice texts are cut to this many characters.
inline constexpr size_t kMaxNoticeText = 900;

// Logs the text and a line end; shows it in the status line.
void SetStatus(Reporter& reporter, const char* format, ...)
    TARVOLEN_PRINTF(2, 3);

// Logs the text and a line end, unless the kMaxLoggedRepeats problems just
// before it had the same text (then kRepeatedProblemLine the first time,
// nothing after that); adds it to the problem list and redraws it, logged
// or not.
void ReportProblem(Reporter& reporter, const char* format, ...)
    TARVOLEN_PRINTF(2, 3);

// Logs "\n", the text, "\n"; adds it to the problem list, shows it in the
// status line, fills the bar, and halts the worker for good.
[[noreturn]] void FatalStop(Reporter& reporter, const char* format, ...)
    TARVOLEN_PRINTF(2, 3);

// Moves the progress bar, clamped to 0..100.
void SetProgress(Reporter& reporter, int percent);

// Logs `text` (cut to 900 characters, never a format) and shows it in a
// "Notice" box; returns when the user dismisses it.
void ShowNotice(Reporter& reporter, const char* text);

// As ShowNotice; then ends the process through the normal exit with code 1.
[[noreturn]] void FatalNotice(Reporter& reporter, const char* text);

}  // namespace tarvolen

#endif  // TARVOLEN_REPORT_REPORTER_H_
