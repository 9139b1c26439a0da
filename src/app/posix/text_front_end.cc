#include "app/posix/front_end.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "app/posix/change_lines.h"
#include "app/posix/terminal_text.h"

namespace tarvolen {

namespace {

constexpr char kCaption[] = "Tarvolen Launcher";
constexpr int kProblemLines = 4;
constexpr int kBarWidth = 40;
constexpr char kBarFull[] = "########################################";
constexpr char kBarEmpty[] = "........................................";
static_assert(sizeof(kBarFull) == kBarWidth + 1 && sizeof(kBarEmpty) == kBarWidth + 1);

// The dialog's controls as one panel of text lines.
class PanelView final : public View {
 public:
  PanelView(FILE* out, FILE* in, bool redraw_in_place)
      : out_(out), in_(in), redraw_in_place_(redraw_in_place), lines_(out) {}

  void Show() {
    if (redraw_in_place_) Draw();
  }

  void SetText(int control_id, const char* text) override {
    if (!redraw_in_place_) {
      lines_.Text(control_id, text);
      return;
    }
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
    progress_ = position;
    Draw();
  }

  void ShowMessageBox(const char* text, const char* caption) override {
    if (redraw_in_place_) {
      std::fprintf(out_, "\n%s:\n%s\n[Press Enter]",
                   TerminalText(caption).c_str(), TerminalText(text).c_str());
    } else {
      lines_.Notice(text);
    }
    std::fflush(out_);
    int c;
    while ((c = std::fgetc(in_)) != EOF && c != '\n') {
    }
    if (redraw_in_place_) {
      std::fputc('\n', out_);
      lines_drawn_ = 0;  // the next panel starts below the notice
      Draw();
    }
  }

 private:
  static constexpr int kPanelLines = 4 + kProblemLines + 1;

  int Width() const {
    winsize size;
    if (::ioctl(::fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
      return size.ws_col - 1;
    }
    return 79;
  }

  // One line of the panel, cut so that it never wraps.
  void Line(const std::string& text, int width, int indent = 0) {
    std::string plain = text;
    for (char& c : plain) {
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    std::string shown(static_cast<size_t>(indent), ' ');
    shown.append(TerminalText(plain), 0, static_cast<size_t>(width - indent));
    std::fprintf(out_, "\r\x1b[2K%s\n", shown.c_str());
  }

  void Draw() {
    int width = Width();
    if (lines_drawn_ > 0) std::fprintf(out_, "\x1b[%dA", lines_drawn_);
    int filled = progress_ * kBarWidth / 100;
    char bar[2 * kBarWidth + 24];
    std::snprintf(bar, sizeof(bar), "[%.*s%.*s] %d%%", filled, kBarFull,
                  kBarWidth - filled, kBarEmpty, progress_);
    Line(kCaption, width);
    Line(status_, width);
    Line(bar, width);
    Line(label_, width);
    for (const std::string& problem : problems_) Line(problem, width, 2);
    Line("Ctrl-C: Cancel", width);
    lines_drawn_ = kPanelLines;
    std::fflush(out_);
  }

  FILE* out_;
  FILE* in_;
  bool redraw_in_place_;
  ChangeLines lines_;  // when not redrawing in place
  int lines_drawn_ = 0;
  std::string status_;
  std::string label_;
  std::string problems_[kProblemLines];
  int progress_ = 0;
};

class TextFrontEnd final : public FrontEnd {
 public:
  TextFrontEnd(FILE* out, FILE* in, bool redraw_in_place)
      : view_(out, in, redraw_in_place), halt_(NewSleepingHalt()) {}

  View& view() override { return view_; }
  Halt& halt() override { return *halt_; }
  void Show() override { view_.Show(); }
  [[noreturn]] void Run() override {
    for (;;) ::pause();
  }

 private:
  PanelView view_;
  std::unique_ptr<Halt> halt_;
};

}  // namespace

std::unique_ptr<FrontEnd> NewTextFrontEnd(FILE* out, FILE* in,
                                          bool redraw_in_place) {
  return std::make_unique<TextFrontEnd>(out, in, redraw_in_place);
}

}  // namespace tarvolen
