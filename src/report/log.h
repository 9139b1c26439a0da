#ifndef TARVOLEN_REPORT_LOG_H_
#define TARVOLEN_REPORT_LOG_H_

#include <memory>

#include "platform/files.h"
#include "report/file_list.h"
#include "util/own_file_names.h"
#include "util/text.h"

namespace tarvolen {

// The main log "tessary.bug" and the named logs. Written by the worker only.
struct Log {
  explicit Log(Files& files) : named(files) {}
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  std::unique_ptr<File> main;  // null when the open failed: nothing is logged
  FileList named;
};

// Opens "tessary.bug" for text writing, truncating it. On failure prints
// "Cannot open tessary.bug for writing" to standard output and leaves the
// main log absent.
void OpenMainLog(Files& files, Log& log);

// Formats and writes to the main log (`target` null) or to the named log
// `target`, and flushes. Text that the caller did not compose goes through
// "%s", never as the format.
void LogMessage(Log& log, const char* target, const char* format, ...)
    TARVOLEN_PRINTF(3, 4);


}  // namespace tarvolen

#endif  // TARVOLEN_REPORT_LOG_H_
