#include "report/log.h"

#include <cstdarg>
#include <cstdio>

#include "platform/files.h"

namespace tarvolen {

Log::~Log() {
  if (main != nullptr) std::fclose(main);
}

void OpenMainLog(Files& files, Log& log) {
  log.main = files.Open(kMainLogName, "w");
  if (log.main == nullptr) {
    std::fputs("Cannot open tessary.bug for writing", stdout);
    std::fflush(stdout);
  }
}

void LogMessage(Log& log, const char* target, const char* format, ...) {
  FILE* stream = target == nullptr ? log.main : log.named.LookupOrOpen(target);
  if (stream == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stream, format, args);
  va_end(args);
  std::fflush(stream);
}

}  // namespace tarvolen
