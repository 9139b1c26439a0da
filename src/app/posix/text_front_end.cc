#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/posix/change_lines.h"
#include "app/posix/front_end.h"
#include "app/posix/shared_output.h"
#include "app/posix/terminal_text.h"

namespace tarvolen {

namespace {

constexpr char kCaption[] = "Tarvolen Launcher";
constexpr int kProblemLines = 4;
constexpr int kBarWidth = 40;
constexpr char kBarFull[] = "########################################";
constexpr char kBarEmpty[] = "........................................";
static_assert(sizeof(kBarFull) == kBarWidth + 1 &&
              sizeof(kBarEmpty) == kBarWidth + 1);

// How long Leave waits for a panel update under way to finish, in steps.
constexpr std::chrono::milliseconds kLeaveWait(200);
constexpr std::chrono::milliseconds kLeaveStep(10);

// The dialog's controls as one panel of text lines: caption, status, bar,
// download line, problem label, four problem lines, "Ctrl-C: Cancel".
class PanelView final : public View {
 public:
  PanelView(FILE* out, FILE* in, bool redraw_in_place, Clock& clock)
      : out_(out),
        in_(in),
        redraw_in_place_(redraw_in_place),
        clock_(clock),
        lines_(out) {}

  void Show() {
    if (!redraw_in_place_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Draw();
  }

  void SetText(int control_id, const char* text) override {
    if (!redraw_in_place_) {
      lines_.Text(control_id, text);
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (control_id == kControlStatus) {
      status_ = text;
    } else if (control_id == kControlProblemLabel) {
      label_ = text;
    } else if (control_id >= kControlProblem1 &&
               control_id < kControlProblem1 + kProblemLines) {
      problems_[control_id - kControlProblem1] = text;
    }
    Draw();
  }

  void SetProgressPosition(int position) override {
    if (!redraw_in_place_) {
      lines_.Progress(position);
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    progress_ = position;
    Draw();
  }

  void SetTransferText(const char* text) override {
    if (!redraw_in_place_) {
      lines_.Download(text, clock_.Milliseconds());
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    download_ = text;
    Draw();
  }

  void ShowMessageBox(const char* text, const char* caption) override {
    if (redraw_in_place_) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (left_) return;
      std::fprintf(out_, "\n%s:\n%s\n[Press Enter]",
                   TerminalText(caption).c_str(), TerminalText(text).c_str());
      std::fflush(out_);
      notice_open_ = true;
    } else {
      lines_.Notice(text);
      std::fflush(out_);
    }
    int c;
    while ((c = std::fgetc(in_)) != EOF && c != '\n') {
    }
    if (redraw_in_place_) {
      std::lock_guard<std::mutex> lock(mutex_);
      notice_open_ = false;
      if (left_) return;
      std::fputc('\n', out_);
      shown_.clear();  // the next panel starts below the notice
      Draw();
    }
  }

  // Any thread. Leaves the cursor at the start of the line below the panel
  // (or below an open notice), that line cleared and the attributes reset;
  // the panel is not drawn again. An update stuck on a terminal that takes
  // no output (stopped with Ctrl-S) does not hold the end up: after
  // kLeaveWait the terminal is left as it is.
  void Leave() {
    if (!redraw_in_place_) return;
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    for (auto waited = std::chrono::milliseconds(0); !lock.try_lock();
         waited += kLeaveStep) {
      if (waited >= kLeaveWait) return;
      std::this_thread::sleep_for(kLeaveStep);
    }
    if (notice_open_) std::fputc('\n', out_);
    std::fputs("\r\x1b[2K\x1b[0m", out_);
    std::fflush(out_);
    left_ = true;
  }

 private:
  static constexpr int kPanelLines = 5 + kProblemLines + 1;

  int Width() const {
    winsize size;
    if (::ioctl(::fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
      return size.ws_col - 1;
    }
    return 79;
  }

  // One line of the panel, cut so that it never wraps.
  static std::string Line(const std::string& text, int width, int indent = 0) {
    std::string plain = text;
    for (char& c : plain) {
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    std::string shown(static_cast<size_t>(indent), ' ');
    shown.append(TerminalText(plain), 0, static_cast<size_t>(width - indent));
    return shown;
  }

  std::vector<std::string> Compose(int width) const {
    int filled = progress_ * kBarWidth / 100;
    char bar[2 * kBarWidth + 24];
    std::snprintf(bar, sizeof(bar), "[%.*s%.*s] %d%%", filled, kBarFull,
                  kBarWidth - filled, kBarEmpty, progress_);
    std::vector<std::string> lines;
    lines.push_back(Line(kCaption, width));
    lines.push_back(Line(status_, width));
    lines.push_back(Line(bar, width));
    lines.push_back(Line(download_, width));
    lines.push_back(Line(label_, width));
    for (const std::string& problem : problems_) {
      lines.push_back(Line(problem, width, 2));
    }
    lines.push_back(Line("Ctrl-C: Cancel", width));
    return lines;
  }

  // Moves the cursor from row `from` to row `to` of the panel (row
  // kPanelLines is the line below it).
  void MoveRows(int from, int to) {
    if (to < from) std::fprintf(out_, "\x1b[%dA", from - to);
    if (to > from) std::fprintf(out_, "\x1b[%dB", to - from);
  }

  // Writes the lines that differ from those on screen; the cursor starts and
  // ends at the start of the line below the panel. mutex_ held.
  void Draw() {
    if (left_) return;
    std::vector<std::string> lines = Compose(Width());
    if (shown_.empty()) {
      for (const std::string& line : lines) {
        std::fprintf(out_, "\r\x1b[2K%s\n", line.c_str());
      }
    } else {
      int row = kPanelLines;
      for (int i = 0; i < kPanelLines; ++i) {
        if (lines[i] == shown_[i]) continue;
        MoveRows(row, i);
        std::fprintf(out_, "\r\x1b[2K%s", lines[i].c_str());
        row = i;
      }
      if (row == kPanelLines) return;  // nothing changed
      MoveRows(row, kPanelLines);
      std::fputc('\r', out_);
    }
    shown_ = std::move(lines);
    std::fflush(out_);
  }

  FILE* out_;
  FILE* in_;
  const bool redraw_in_place_;
  Clock& clock_;
  ChangeLines lines_;  // when not redrawing in place

  std::mutex mutex_;                // guards everything below
  std::vector<std::string> shown_;  // on screen; empty before a panel
  bool notice_open_ = false;
  bool left_ = false;
  std::string status_;
  std::string download_;
  std::string label_;
  std::string problems_[kProblemLines];
  int progress_ = 0;
};

class TextFrontEnd final : public FrontEnd {
 public:
  TextFrontEnd(FILE* out, FILE* in, bool redraw_in_place, Clock& clock)
      : out_(out),
        view_(out, in, redraw_in_place, clock),
        halt_(NewSleepingHalt()) {}

  View& view() override { return view_; }
  Halt& halt() override { return *halt_; }
  bool ShowHolder(const std::string&) override {
    std::fprintf(out_, "%s\n", kAlreadyRunning);
    std::fflush(out_);
    return true;
  }
  // The panel's first line is cleared as it is drawn, and plain lines would
  // run on from the text left there.
  void AfterUnendedOutputLine() override {
    if (!SharesStandardOutput(out_)) return;
    std::fputc('\n', out_);
    std::fflush(out_);
  }
  void Show() override { view_.Show(); }
  [[noreturn]] void Run() override {
    for (;;) ::pause();
  }
  void Leave() override { view_.Leave(); }

 private:
  FILE* out_;
  PanelView view_;
  std::unique_ptr<Halt> halt_;
};

}  // namespace

std::unique_ptr<FrontEnd> NewTextFrontEnd(FILE* out, FILE* in,
                                          bool redraw_in_place, Clock& clock) {
  return std::make_unique<TextFrontEnd>(out, in, redraw_in_place, clock);
}

}  // namespace tarvolen
