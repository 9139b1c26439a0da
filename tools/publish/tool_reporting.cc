/*
 * Prints the last status text as the reason when the archive code stops for good, so that text has
 * to be set before Forever is called.
 */
#include "publish/tool_reporting.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tarvolen::publish {

// reporter_ is given log_ and *process_, so it must stay declared after them.
ToolReporting::ToolReporting(Files& files, std::string command)
    : command_(std::move(command)),
      log_(files),
      process_(NewNativeProcess()),
      reporter_(log_, *this, *this, *process_) {}

void ToolReporting::SetText(int control_id, const char* text) {
  if (control_id == kControlStatus) status_ = text;
}

void ToolReporting::ShowMessageBox(const char* text, const char* caption) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
}

void ToolReporting::Forever() {
  std::fprintf(stderr, "tarvolen-publish %s: %s\n", command_.c_str(),
               status_.c_str());
  std::exit(1);
}

}  // namespace tarvolen::publish
