#include <unistd.h>

#include <cstdlib>

#include "app/posix/change_lines.h"
#include "app/posix/front_end.h"
#include "app/posix/shared_output.h"
#include "platform/clock.h"

namespace tarvolen {

namespace {

class BatchView final : public View {
 public:
  BatchView(FILE* out, Clock& clock) : lines_(out), clock_(clock) {}

  void SetText(int control_id, const char* text) override {
    lines_.Text(control_id, text);
  }
  void SetProgressPosition(int position) override { lines_.Progress(position); }
  // Drops the caption and returns without reading input, so the caller goes straight on.
  void ShowMessageBox(const char* text, const char*) override {
    lines_.Notice(text);
  }
  void SetTransferText(const char* text) override {
    lines_.Download(text, clock_.Milliseconds());
  }

 private:
  ChangeLines lines_;
  Clock& clock_;
};

// A fatal stop has logged and shown its text by now: end with exit code 2.
class ExitingHalt final : public Halt {
 public:
  explicit ExitingHalt(Process& process) : process_(process) {}
  [[noreturn]] void Forever() override {
    process_.ExitAtOnce(2);
    std::abort();  // an exit never returns
  }

 private:
  Process& process_;
};

class BatchFrontEnd final : public FrontEnd {
 public:
  BatchFrontEnd(FILE* out, Process& process, Clock& clock)
      : out_(out), view_(out, clock), halt_(process) {}

  View& view() override { return view_; }
  Halt& halt() override { return halt_; }
  // Scripts rely on the wait.
  bool ShowHolder(const std::string&) override {
    std::fprintf(out_, "%s\n", kAlreadyRunningWaiting);
    std::fflush(out_);
    return false;
  }
  void AfterUnendedOutputLine() override {
    if (!SharesStandardOutput(out_)) return;
    std::fputc('\n', out_);
    std::fflush(out_);
  }
  void Show() override {}
  [[noreturn]] void Run() override {
    for (;;) ::pause();
  }

 private:
  FILE* out_;
  BatchView view_;
  ExitingHalt halt_;
};

}  // namespace

std::unique_ptr<FrontEnd> NewBatchFrontEnd(FILE* out, Process& process,
                                           Clock& clock) {
  return std::make_unique<BatchFrontEnd>(out, process, clock);
}

}  // namespace tarvolen
