/*
 * Carries the worker's messages to the log and the view, and ends the worker or the process when a
 * message is fatal. Status, problem and fatal texts are formatted and cut once, so log and window
 * get the same string, and the log comes first. Problems also pass through two pieces of state in
 * the Reporter: the row of repeats, which limits the log only, and the list of recent problems,
 * which is redrawn each time.
 */
#include "report/reporter.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/process.h"
#include "platform/view.h"
#include "report/log.h"

namespace tarvolen {

namespace {

constexpr char kNoticeCaption[] = "Notice";

void AddProblem(Reporter& reporter, const std::string& text) {
  ProblemList& list = reporter.problems;
  if (list.count < ProblemList::kSlots) {
    list.slots[list.count++] = text;
  } else {
    // A full list moves up by one and loses its oldest text: after problems 1 to 4, problem 5
    // leaves 2, 3, 4, 5.
    for (int i = 1; i < ProblemList::kSlots; ++i) {
      list.slots[i - 1] = std::move(list.slots[i]);
    }
    list.slots[ProblemList::kSlots - 1] = text;
  }
  reporter.view.SetText(kControlProblemLabel, "Problems Detected:");
  // Sets only the filled lines; the control numbers of the problem lines must follow one another
  // from kControlProblem1.
  for (int i = 0; i < list.count; ++i) {
    reporter.view.SetText(kControlProblem1 + i, list.slots[i].c_str());
  }
}

// Logs a problem text unless it has come more than kMaxLoggedRepeats times
// in a row; the first time over, one kRepeatedProblemLine instead.
void LogProblem(Reporter& reporter, const std::string& text) {
  ProblemRepeats& repeats = reporter.repeats;
  if (repeats.count > 0 && repeats.text == text) {
    ++repeats.count;
  } else {
    repeats.text = text;
    repeats.count = 1;
  }
  // The count keeps rising past the limit, so the 11th in a row writes the repeat line and the
  // 12th writes nothing.
  if (repeats.count <= kMaxLoggedRepeats) {
    LogMessage(reporter.log, nullptr, "%s\n", text.c_str());
  } else if (repeats.count == kMaxLoggedRepeats + 1) {
    LogMessage(reporter.log, nullptr, "%s\n", kRepeatedProblemLine);
  }
}

std::string FormatReport(const char* format, va_list args)
    TARVOLEN_PRINTF(1, 0);
std::string FormatReport(const char* format, va_list args) {
  return FormatCut(kMaxReportText, format, args);
}

}  // namespace

void SetStatus(Reporter& reporter, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatReport(format, args);
  va_end(args);
  LogMessage(reporter.log, nullptr, "%s\n", text.c_str());
  reporter.view.SetText(kControlStatus, text.c_str());
}

void ReportProblem(Reporter& reporter, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatReport(format, args);
  va_end(args);
  LogProblem(reporter, text);
  AddProblem(reporter, text);
}

void FatalStop(Reporter& reporter, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatReport(format, args);
  va_end(args);
  // Logged directly, not through LogProblem, so a fatal text is written even if it repeats the
  // last problem.
  LogMessage(reporter.log, nullptr, "\n%s\n", text.c_str());
  AddProblem(reporter, text);
  reporter.view.SetText(kControlStatus, text.c_str());
  reporter.view.SetProgressPosition(100);
  reporter.halt.Forever();
  std::abort();  // a halt hook never returns
}

void SetProgress(Reporter& reporter, int percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  reporter.view.SetProgressPosition(percent);
}

void ShowNotice(Reporter& reporter, const char* text) {
  // strnlen stops at the limit, so no more than kMaxNoticeText characters of `text` are read.
  std::string cut(text, strnlen(text, kMaxNoticeText));
  LogMessage(reporter.log, nullptr, "%s", cut.c_str());
  reporter.view.ShowMessageBox(cut.c_str(), kNoticeCaption);
}

void FatalNotice(Reporter& reporter, const char* text) {
  ShowNotice(reporter, text);
  reporter.process.ExitNormally(1);
  std::abort();  // an exit never returns
}

}  // namespace tarvolen
