// The desktop window: the progress dialog of the Windows build drawn with
// FLTK from the same template, and notices in boxes of their own. Only the
// main thread touches widgets; the worker hands it change requests.

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Progress.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/posix/front_end.h"
#include "app/posix/text_wrap.h"
#include "app/posix/window_icon.h"
#include "util/text.h"

namespace tarvolen {

namespace {

constexpr char kCaption[] = "Tarvolen Launcher";
constexpr char kWindowClass[] = "tarvolen-launcher";

// The dialog font: the desktop's sans-serif face at 11 pixels, the size of
// an 8-point face on a 96 dpi screen, standing in for "MS Sans Serif" 8.
constexpr Fl_Font kFont = FL_HELVETICA;
constexpr Fl_Fontsize kFontSize = 11;

// The dialog template, in dialog units.
constexpr int kDialogWidth = 300;
constexpr int kDialogHeight = 101;

struct TemplateControl {
  int id;
  int x, y, width, height;
};

constexpr TemplateControl kCancelButton = {kControlCancel, 243, 3, 50, 14};
constexpr TemplateControl kProgressBar = {kControlProgress, 7, 19, 286, 11};
constexpr TemplateControl kStaticTexts[] = {
    {kControlStatus, 7, 6, 227, 8},
    {kControlProblemLabel, 7, 33, 227, 8},
    {kControlProblem1, 20, 46, 273, 8},
    {kControlProblem1 + 1, 20, 59, 273, 8},
    {kControlProblem1 + 2, 20, 72, 273, 8},
    {kControlProblem1 + 3, 20, 85, 273, 8},
};

// The download line, beyond the template: below the problem lines, as wide
// as the bar, in a window taller by one line. Its id, after the template's,
// names it in the trace only.
constexpr int kDownloadLineId = 1013;
constexpr TemplateControl kDownloadLine = {kDownloadLineId, 7, 98, 286, 8};
constexpr int kWindowHeight = kDialogHeight + 13;  // one more row

// A notice box, in dialog units: the widest line of text, the margins and
// the OK button.
constexpr int kNoticeTextWidth = 240;
constexpr int kNoticeMargin = 10;
constexpr int kNoticeButtonWidth = 50;
constexpr int kNoticeButtonHeight = 14;

// Dialog units in pixels for the dialog font, derived as Windows derives
// them: a horizontal unit is a quarter of the average character width, a
// vertical unit an eighth of the character height. Needs the display open.
class DialogUnits {
 public:
  DialogUnits() {
    fl_font(kFont, kFontSize);
    int alphabet = static_cast<int>(
        fl_width("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") + 0.5);
    base_x_ = (alphabet / 26 + 1) / 2;
    base_y_ = fl_height();
  }

  int X(int units) const { return Scale(units, base_x_, 4); }
  int Y(int units) const { return Scale(units, base_y_, 8); }
  int base_x() const { return base_x_; }
  int base_y() const { return base_y_; }

 private:
  // units * base / divisor, rounded to the nearest pixel.
  static int Scale(int units, int base, int divisor) {
    return (2 * units * base + divisor) / (2 * divisor);
  }

  int base_x_;
  int base_y_;
};

// Width in pixels of `text` in the current font.
int TextWidth(const std::string& text) {
  return static_cast<int>(fl_width(text.data(), static_cast<int>(text.size())) +
                          0.5);
}

// A left-aligned static text shown exactly as given (no label symbols or
// shortcut marks), broken at blanks as a Windows static control breaks it;
// lines below its height are cut off.
class StaticText final : public Fl_Widget {
 public:
  StaticText(int x, int y, int width, int height)
      : Fl_Widget(x, y, width, height) {}

  const std::string& text() const { return text_; }
  void SetText(const std::string& text) {
    text_ = text;
    redraw();
  }

 protected:
  void draw() override {
    fl_push_clip(x(), y(), w(), h());
    fl_color(window()->color());
    fl_rectf(x(), y(), w(), h());
    fl_font(kFont, kFontSize);
    fl_color(FL_FOREGROUND_COLOR);
    int top = y();
    for (const std::string& line : WrapText(text_, w(), TextWidth)) {
      if (top >= y() + h()) break;
      fl_draw(line.data(), static_cast<int>(line.size()), x(),
              top + fl_height() - fl_descent());
      top += fl_height();
    }
    fl_pop_clip();
  }

 private:
  std::string text_;
};

// With TARVOLEN_WINDOW_TRACE set, writes to standard output what the main
// thread puts on screen, for tests that drive the window: a window's widgets
// when it is shown, then every change. Main thread only.
class Trace {
 public:
  Trace() {
    const char* setting = std::getenv("TARVOLEN_WINDOW_TRACE");
    on_ = setting != nullptr && *setting != '\0';
  }

  void Line(const char* format, ...) TARVOLEN_PRINTF(2, 3) {
    if (!on_) return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  void Widget(int id, const char* kind, const Fl_Widget& widget,
              const std::string& text) {
    Line("  %d %s %d,%d %dx%d \"%s\"", id, kind, widget.x(), widget.y(),
         widget.w(), widget.h(), text.c_str());
  }

 private:
  bool on_;
};

// What the worker asked for since the main thread last looked. Guarded by
// the FLTK lock.
struct ChangeRequests {
  std::map<int, std::string> texts;
  int progress = -1;  // -1: unchanged
  bool notice = false;
  std::string notice_text;
  std::string notice_caption;
  bool posted = false;  // a call to apply them is on its way
};

class WindowFrontEnd final : public FrontEnd, public View {
 public:
  explicit WindowFrontEnd(Process& process)
      : process_(process), halt_(NewSleepingHalt()) {
    BuildProgressWindow();
    BuildNoticeBox();
  }

  View& view() override { return *this; }
  Halt& halt() override { return *halt_; }

  void Show() override {
    Fl::lock();  // threads on; the main thread holds the lock but in waits
    // A normal exit (after a fatal notice) comes from the worker while the
    // main thread still handles events; the exit handlers and the libraries'
    // destructors must not run under it. Taking the lock keeps the main
    // thread out of its event handling until the process is gone.
    std::atexit([] { Fl::lock(); });
    window_->show();
    trace_.Line("window \"%s\" %dx%d units %dx%d", kCaption, window_->w(),
                window_->h(), units_.base_x(), units_.base_y());
    trace_.Widget(kControlCancel, "button", *cancel_, cancel_->label());
    trace_.Widget(kControlProgress, "progress", *progress_,
                  std::to_string(static_cast<int>(progress_->value())));
    for (const auto& [id, text] : texts_) {
      trace_.Widget(id, "text", *text, text->text());
    }
  }

  [[noreturn]] void Run() override {
    for (;;) Fl::wait(1e20);
  }

  // View, worker thread.
  void SetText(int control_id, const char* text) override {
    Request([&] { requests_.texts[control_id] = text; });
  }

  void SetProgressPosition(int position) override {
    Request([&] { requests_.progress = position; });
  }

  void SetTransferText(const char* text) override {
    Request([&] { requests_.texts[kDownloadLineId] = text; });
  }

  void ShowMessageBox(const char* text, const char* caption) override {
    {
      std::lock_guard<std::mutex> lock(notice_mutex_);
      notice_open_ = true;
    }
    Request([&] {
      requests_.notice = true;
      requests_.notice_text = text;
      requests_.notice_caption = caption;
    });
    std::unique_lock<std::mutex> lock(notice_mutex_);
    notice_closed_.wait(lock, [this] { return !notice_open_; });
  }

 private:
  void BuildProgressWindow() {
    window_ = std::make_unique<Fl_Double_Window>(
        units_.X(kDialogWidth), units_.Y(kWindowHeight), kCaption);
    window_->xclass(kWindowClass);
    window_->callback(OnClose, this);
    cancel_ = Place<Fl_Button>(kCancelButton, "Cancel");
    cancel_->labelfont(kFont);
    cancel_->labelsize(kFontSize);
    cancel_->callback(OnCancel, this);
    progress_ = Place<Fl_Progress>(kProgressBar, nullptr);
    progress_->box(FL_BORDER_BOX);
    progress_->color(FL_BACKGROUND_COLOR);
    progress_->selection_color(fl_rgb_color(0, 0, 128));
    progress_->minimum(0);
    progress_->maximum(100);
    progress_->value(0);
    for (const TemplateControl& control : kStaticTexts) {
      texts_[control.id] = Place<StaticText>(control);
    }
    texts_[kDownloadLineId] = Place<StaticText>(kDownloadLine);
    window_->end();

    std::vector<std::unique_ptr<Fl_RGB_Image>> images;
    std::vector<const Fl_RGB_Image*> icons;
    for (int i = 0; i < kWindowIconImageCount; ++i) {
      const WindowIconImage& image = kWindowIconImages[i];
      images.push_back(std::make_unique<Fl_RGB_Image>(image.rgba, image.size,
                                                      image.size, 4));
      icons.push_back(images.back().get());
    }
    window_->icons(icons.data(), static_cast<int>(icons.size()));  // copies
  }

  // A widget at the template position of `control`, in the open window.
  template <typename Widget, typename... Label>
  Widget* Place(const TemplateControl& control, Label... label) {
    return new Widget(units_.X(control.x), units_.Y(control.y),
                      units_.X(control.width), units_.Y(control.height),
                      label...);
  }

  void BuildNoticeBox() {
    notice_ = std::make_unique<Fl_Window>(1, 1);
    notice_->xclass(kWindowClass);
    notice_->set_non_modal();  // on top, but Cancel still works
    notice_->callback(OnNoticeClose, this);
    notice_text_ = new StaticText(0, 0, 1, 1);
    notice_ok_ = new Fl_Button(0, 0, units_.X(kNoticeButtonWidth),
                               units_.Y(kNoticeButtonHeight), "OK");
    notice_ok_->shortcut(FL_Enter);
    notice_ok_->labelfont(kFont);
    notice_ok_->labelsize(kFontSize);
    notice_ok_->callback(OnNoticeClose, this);
    notice_->end();
  }

  // Lays the box out around its text, centred on the screen, and shows it.
  void OpenNotice(const std::string& text, const std::string& caption) {
    fl_font(kFont, kFontSize);
    int widest = 0;
    std::vector<std::string> lines =
        WrapText(text, units_.X(kNoticeTextWidth), TextWidth);
    for (const std::string& line : lines) {
      widest = std::max(widest, TextWidth(line));
    }
    int margin_x = units_.X(kNoticeMargin);
    int margin_y = units_.Y(kNoticeMargin);
    int text_height = static_cast<int>(lines.size()) * fl_height();
    int width = std::max(widest, notice_ok_->w()) + 2 * margin_x;
    int height = margin_y + text_height + margin_y + notice_ok_->h() + margin_y;
    notice_->size(width, height);
    notice_->position((Fl::w() - width) / 2, (Fl::h() - height) / 2);
    notice_->copy_label(caption.c_str());
    notice_text_->resize(margin_x, margin_y, widest, text_height);
    notice_text_->SetText(text);
    notice_ok_->position((width - notice_ok_->w()) / 2,
                         height - margin_y - notice_ok_->h());
    notice_->show();
    trace_.Line("notice \"%s\" %dx%d", caption.c_str(), width, height);
    // Ids as in a Windows message box: IDOK, and -1 for the text.
    trace_.Widget(1, "button", *notice_ok_, notice_ok_->label());
    trace_.Widget(-1, "text", *notice_text_, text);
  }

  // Worker thread: records a change and makes sure the main thread comes
  // to apply it.
  template <typename Change>
  void Request(Change change) {
    Fl::lock();
    change();
    bool post = !requests_.posted;
    requests_.posted = true;
    Fl::unlock();
    if (post && Fl::awake(ApplyRequests, this) != 0) {
      Fl::lock();  // not queued: the next request tries again
      requests_.posted = false;
      Fl::unlock();
    }
  }

  // Main thread, FLTK lock held.
  static void ApplyRequests(void* data) {
    auto* self = static_cast<WindowFrontEnd*>(data);
    ChangeRequests requests = std::move(self->requests_);
    self->requests_ = ChangeRequests();
    for (const auto& [id, text] : requests.texts) {
      auto it = self->texts_.find(id);
      if (it == self->texts_.end()) continue;
      it->second->SetText(text);
      self->trace_.Line("set %d \"%s\"", id, text.c_str());
    }
    if (requests.progress >= 0) {
      self->progress_->value(static_cast<float>(requests.progress));
      self->trace_.Line("set %d %d", kControlProgress, requests.progress);
    }
    if (requests.notice) {
      self->OpenNotice(requests.notice_text, requests.notice_caption);
    }
  }

  static void OnCancel(Fl_Widget*, void* data) {
    static_cast<WindowFrontEnd*>(data)->process_.ExitAtOnce(0);
  }

  // The close box and Escape end the program as Cancel does, as in the
  // Windows dialog.
  static void OnClose(Fl_Widget* widget, void* data) { OnCancel(widget, data); }

  // OK, Enter, Escape or the close box: the worker goes on.
  static void OnNoticeClose(Fl_Widget*, void* data) {
    auto* self = static_cast<WindowFrontEnd*>(data);
    self->notice_->hide();
    self->trace_.Line("notice closed");
    {
      std::lock_guard<std::mutex> lock(self->notice_mutex_);
      self->notice_open_ = false;
    }
    self->notice_closed_.notify_one();
  }

  Process& process_;
  std::unique_ptr<Halt> halt_;
  const DialogUnits units_;
  Trace trace_;

  // Main thread only.
  std::unique_ptr<Fl_Double_Window> window_;
  Fl_Button* cancel_ = nullptr;
  Fl_Progress* progress_ = nullptr;
  std::map<int, StaticText*> texts_;
  std::unique_ptr<Fl_Window> notice_;
  StaticText* notice_text_ = nullptr;
  Fl_Button* notice_ok_ = nullptr;

  ChangeRequests requests_;  // FLTK lock

  std::mutex notice_mutex_;
  std::condition_variable notice_closed_;
  bool notice_open_ = false;  // notice_mutex_
};

}  // namespace

std::unique_ptr<FrontEnd> NewWindowFrontEnd(Process& process,
                                            std::string* error) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char* name = XDisplayName(nullptr);
    *error = *name != '\0' ? std::string("cannot open display ") + name
                           : std::string("no display (DISPLAY is not set)");
    return nullptr;
  }
  fl_open_display(display);
  return std::make_unique<WindowFrontEnd>(process);
}

}  // namespace tarvolen
