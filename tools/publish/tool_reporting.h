#ifndef TARVOLEN_TOOLS_PUBLISH_TOOL_REPORTING_H_
#define TARVOLEN_TOOLS_PUBLISH_TOOL_REPORTING_H_

#include <memory>
#include <string>

#include "platform/process.h"
#include "platform/view.h"
#include "report/log.h"
#include "report/reporter.h"

namespace tarvolen::publish {

// Reporting for the launcher's archive code when the publisher runs it:
// nothing is logged, status texts are kept, not shown, and a fatal stop
// prints "tarvolen-publish <command>: <text>" to stderr and ends the process
// with exit code 1.
class ToolReporting final : private View, private Halt {
 public:
  ToolReporting(Files& files, std::string command);

  Reporter& reporter() { return reporter_; }

 private:
  void SetText(int control_id, const char* text) override;
  void SetProgressPosition(int) override {}
  void ShowMessageBox(const char* text, const char* caption) override;
  [[noreturn]] void Forever() override;

  std::string command_;
  std::string status_;
  Log log_;  // never opened
  std::unique_ptr<Process> process_;
  Reporter reporter_;
};

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_TOOL_REPORTING_H_
