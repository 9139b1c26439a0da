#include "report/log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace tarvolen {

namespace {

// Room for the texts of nearly every message; longer ones are formatted
// again into a buffer of their size.
constexpr size_t kMessageBuffer = 1024;

// Writes the text of `format` and `args` to `file` as vfprintf would.
void WriteFormatted(File& file, const char* format, va_list args)
    TARVOLEN_PRINTF(2, 0);
void WriteFormatted(File& file, const char* format, va_list args) {
  char text[kMessageBuffer];
  va_list measured;
  va_copy(measured, args);
  int length = std::vsnprintf(text, sizeof(text), format, measured);
  va_end(measured);
  if (length < 0) return;
  if (static_cast<size_t>(length) < sizeof(text)) {
    file.Write(text, static_cast<size_t>(length));
    return;
  }
  std::string long_text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(long_text.data(), long_text.size(), format, args);
  file.Write(long_text.data(), static_cast<size_t>(length));
}

}  // namespace

void OpenMainLog(Files& files, Log& log) {
  log.main = files.Open(kMainLogName, "w");
  if (log.main == nullptr) {
    std::fputs("Cannot open tessary.bug for writing", stdout);
    std::fflush(stdout);
  }
}

void LogMessage(Log& log, const char* target, const char* format, ...) {
  File* stream =
      target == nullptr ? log.main.get() : log.named.LookupOrOpen(target);
  if (stream == nullptr) return;
  va_list args;
  va_start(args, format);
  WriteFormatted(*stream, format, args);
  va_end(args);
  stream->Flush();
}

}  // namespace tarvolen
