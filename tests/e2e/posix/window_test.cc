// The desktop window as a player meets it, on a private X server inside the
// test's private network namespace. The launcher's window trace
// (TARVOLEN_WINDOW_TRACE) tells where its widgets are and what the main
// thread put on screen; xdotool finds, clicks and types as a player would.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive_name.h"
#include "commands/platform_keywords.h"
#include "tarvolen_window_build.h"
#include "tests/e2e/posix/launcher_process.h"
#include "tests/e2e/posix/private_network.h"
#include "tests/e2e/posix/x_display.h"
#include "tests/support/fakes.h"
#include "tests/support/http_test_server.h"

namespace tarvolen::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kHosts[] = "127.0.0.1 localhost\n";  // no web host resolves
constexpr char kCaption[] = "Tarvolen Launcher";
constexpr int kTimeoutMs = 20000;
constexpr char kNoClient[] =
    "Could not load tarvolen.lc and fallback command not available";

// One widget as the trace shows it: "  ID KIND X,Y WxH "TEXT"".
struct Widget {
  std::string kind;
  int x = 0, y = 0, width = 0, height = 0;
  std::string text;
};

// The widgets of the last block whose first line begins with `header`, by
// id.
std::map<int, Widget> WidgetsAfter(const std::string& trace,
                                   const std::string& header) {
  std::map<int, Widget> widgets;
  size_t at = trace.rfind(header);
  if (at == std::string::npos) return widgets;
  std::istringstream lines(trace.substr(at));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
    int id;
    char kind[16];
    Widget widget;
    int text_at = 0;
    if (std::sscanf(line.c_str(), " %d %15s %d,%d %dx%d %n", &id, kind,
                    &widget.x, &widget.y, &widget.width, &widget.height,
                    &text_at) != 6) {
      break;
    }
    widget.kind = kind;
    std::string text = line.substr(static_cast<size_t>(text_at));
    if (text.size() >= 2) widget.text = text.substr(1, text.size() - 2);
    widgets[id] = widget;
  }
  return widgets;
}

// Whether a trace line sets the download line to some bytes of 9.8 KiB, a
// speed and a time left: `set 1013 "3.9 KiB of 9.8 KiB, 0 B/s, --:-- left"`.
bool MatchesDownloadLine(const std::string& line) {
  double done = 0;
  char done_unit[4] = {};
  char speed_unit[4] = {};
  char left[16] = {};
  int end = 0;
  if (std::sscanf(line.c_str(),
                  "set 1013 \"%lf %3[KiB] of 9.8 KiB, %*f %3[KiMB]/s, "
                  "%15[-:0-9] left\"%n",
                  &done, done_unit, speed_unit, left, &end) != 4) {
    return false;
  }
  return end == static_cast<int>(line.size()) && done > 0;
}

bool HasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(EnterPrivateNetwork(kHosts, &error)) << error;
    if (!kWindowFrontEndBuilt) GTEST_SKIP() << "built without the window";
    display_ = std::make_unique<XDisplay>();
    ASSERT_TRUE(display_->started()) << display_->error();
    // The window is the default front end when a display can be opened.
    ::unsetenv("TARVOLEN_UI");
  }

  void StartLauncher() {
    ChildProcess::Options options;
    options.program = LauncherPath();
    options.folder = game_.path();
    options.environment["DISPLAY"] = display_->name();
    options.environment["TARVOLEN_WINDOW_TRACE"] = "1";
    // Font caches of the X libraries live until the exit.
    options.environment["LSAN_OPTIONS"] =
        "suppressions=" +
        (fs::path(__FILE__).parent_path() / "window_leaks.supp").string();
    launcher_ = std::make_unique<ChildProcess>(options);
  }

  // Waits for the trace line `line`.
  ::testing::AssertionResult WaitForTrace(const std::string& line) {
    return WaitUntil([&] { return HasLine(launcher_->Output(), line); },
                     kTimeoutMs)
           << ": no trace line [" << line << "]";
  }

  std::map<int, Widget> Dialog() {
    return WidgetsAfter(launcher_->Output(), "window \"");
  }

  // The text of the last notice shown (-1 is its text's id).
  std::string NoticeText() {
    return WidgetsAfter(launcher_->Output(), "notice \"Notice\"")[-1].text;
  }

  // Clicks the middle of `widget` of the window `window_id`.
  void Click(const std::string& window_id, const Widget& widget) {
    EXPECT_EQ(display_->Run(
                  "/usr/bin/xdotool",
                  {"mousemove", "--window", window_id,
                   std::to_string(widget.x + widget.width / 2),
                   std::to_string(widget.y + widget.height / 2), "click", "1"}),
              0);
  }

  void ClickCancel() {
    std::string window = display_->FindWindow(kCaption, kTimeoutMs);
    ASSERT_FALSE(window.empty());
    Click(window, Dialog()[kControlCancel]);
  }

  void ExpectExitCode(int code) {
    ASSERT_TRUE(launcher_->WaitForExit(kTimeoutMs)) << launcher_->Output();
    EXPECT_EQ(launcher_->exit_code(), code) << launcher_->Errors();
  }

  void WriteDeveloperFile(const std::string& contents) {
    WriteFileOrDie(game_.path() + "/developer.lc", contents);
  }

  // Starts the launcher on a download from `server` that stops at 40
  // percent: the server sends the headers and part of the body, then keeps
  // the connection open. Returns once the bar shows it.
  void StartStalledDownload(HttpTestServer& server) {
    Reply reply = FileReply(std::string(10000, 'x'));
    reply.body_limit = 4000;
    reply.after = Reply::After::kSilence;
    server.Serve("/" + ArchiveLocalName("core"), reply);
    PlatformKeywords keywords(NativePlatformNames());
    WriteDeveloperFile("server 127.0.0.1:" + std::to_string(server.port()) +
                       "\n" + keywords.PlatformKeyword("update") + " core\n");
    StartLauncher();
    ASSERT_TRUE(WaitForTrace("set 1006 \"Downloading core from 127.0.0.1\""))
        << launcher_->Output();
    ASSERT_TRUE(WaitForTrace("set 1005 40")) << launcher_->Output();
  }

  ScopedTempDir game_;
  std::unique_ptr<XDisplay> display_;
  std::unique_ptr<ChildProcess> launcher_;
};

TEST_F(WindowTest, ShowsTheDialogEmptyWithItsCaptionIconAndControls) {
  StartLauncher();
  ASSERT_FALSE(display_->FindWindow(kCaption, kTimeoutMs).empty())
      << display_->Log() << launcher_->Errors() << launcher_->Output();
  ASSERT_TRUE(WaitUntil([&] { return Dialog().size() == 9; }, kTimeoutMs))
      << launcher_->Output();

  // The dialog template, in dialog units: horizontal units are a quarter of
  // the font's average character width, vertical units an eighth of its
  // height. Below it one more row: the download line (1013), which makes
  // the window 13 units taller than the template's 101.
  int base_x = 0, base_y = 0, width = 0, height = 0;
  std::string trace = launcher_->Output();
  ASSERT_EQ(std::sscanf(trace.c_str(),
                        "window \"Tarvolen Launcher\" %dx%d "
                        "units %dx%d",
                        &width, &height, &base_x, &base_y),
            4)
      << trace;
  auto x = [&](int units) { return (2 * units * base_x + 4) / 8; };
  auto y = [&](int units) { return (2 * units * base_y + 8) / 16; };
  EXPECT_EQ(width, x(300));
  EXPECT_EQ(height, y(101 + 13));
  struct Control {
    int id;
    const char* kind;
    int x, y, width, height;
    const char* text;
  };
  const Control kTemplate[] = {
      {1007, "button", 243, 3, 50, 14, "Cancel"},
      {1005, "progress", 7, 19, 286, 11, "0"},
      {1006, "text", 7, 6, 227, 8, ""},
      {1012, "text", 7, 33, 227, 8, ""},
      {1008, "text", 20, 46, 273, 8, ""},
      {1009, "text", 20, 59, 273, 8, ""},
      {1010, "text", 20, 72, 273, 8, ""},
      {1011, "text", 20, 85, 273, 8, ""},
      {1013, "text", 7, 98, 286, 8, ""},
  };
  std::map<int, Widget> dialog = Dialog();
  for (const Control& control : kTemplate) {
    const Widget& widget = dialog[control.id];
    EXPECT_EQ(widget.kind, control.kind) << control.id;
    EXPECT_EQ(widget.x, x(control.x)) << control.id;
    EXPECT_EQ(widget.y, y(control.y)) << control.id;
    EXPECT_EQ(widget.width, x(control.width)) << control.id;
    EXPECT_EQ(widget.height, y(control.height)) << control.id;
    EXPECT_EQ(widget.text, control.text) << control.id;
  }

  std::string window = display_->FindWindow(kCaption, kTimeoutMs);
  std::string geometry;
  ASSERT_EQ(display_->Run("/usr/bin/xdotool", {"getwindowgeometry", window},
                          &geometry),
            0);
  EXPECT_NE(geometry.find("Geometry: " + std::to_string(width) + "x" +
                          std::to_string(height)),
            std::string::npos)
      << geometry;
  std::string properties;
  ASSERT_EQ(
      display_->Run("/usr/bin/xprop",
                    {"-id", window, "WM_CLASS", "_NET_WM_ICON"}, &properties),
      0);
  EXPECT_NE(properties.find("WM_CLASS(STRING) = \"tarvolen-launcher\""),
            std::string::npos)
      << properties;
  for (const char* size : {"48 x 48", "32 x 32", "16 x 16"}) {
    EXPECT_NE(properties.find(std::string("Icon (") + size + "):"),
              std::string::npos)
        << properties;
  }
}

TEST_F(WindowTest, ShowsADownloadAndCancelEndsItWithCodeZero) {
  HttpTestServer server;
  StartStalledDownload(server);
  if (HasFatalFailure()) return;
  // The problems of the failed bootstrap stay listed.
  EXPECT_TRUE(HasLine(launcher_->Output(), "set 1012 \"Problems Detected:\""));

  // The download line: what came of the 10000 bytes the response announced.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return launcher_->Output().find(" of 9.8 KiB, ") != std::string::npos;
      },
      kTimeoutMs))
      << launcher_->Output();
  std::string trace = launcher_->Output();
  size_t line = trace.find("set 1013 \"");
  ASSERT_NE(line, std::string::npos) << trace;
  EXPECT_TRUE(
      MatchesDownloadLine(trace.substr(line, trace.find('\n', line) - line)))
      << trace;

  // A picture of the window for people to look at.
  fs::path artifacts = TARVOLEN_ARTIFACTS_DIR;
  fs::create_directories(artifacts);
  fs::path picture = artifacts / "window-download.png";
  std::string window = display_->FindWindow(kCaption, kTimeoutMs);
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(
      display_->Run("/usr/bin/import", {"-window", window, picture.string()}),
      0);
  EXPECT_TRUE(FileExists(picture.string()));

  ClickCancel();
  ExpectExitCode(0);
}

TEST_F(WindowTest, EscapeEndsADownloadAsCancelDoesWithCodeZero) {
  HttpTestServer server;
  StartStalledDownload(server);
  if (HasFatalFailure()) return;
  std::string window = display_->FindWindow(kCaption, kTimeoutMs);
  ASSERT_FALSE(window.empty());
  // (xdotool may fail asking a server without a window manager for the
  // focus after sending the key.)
  display_->Run("/usr/bin/xdotool", {"key", "--window", window, "Escape"});
  ExpectExitCode(0);
}

TEST_F(WindowTest, ANoticeWaitsForOkThenTheRunGoesOn) {
  WriteDeveloperFile("message First_notice,_100%_%d_kept\nfatal Last_words\n");
  StartLauncher();
  ASSERT_TRUE(WaitUntil(
      [&] { return NoticeText() == "First_notice,_100%_%d_kept"; }, kTimeoutMs))
      << launcher_->Output();
  std::string notice = display_->FindWindow("Notice", kTimeoutMs);
  ASSERT_FALSE(notice.empty());
  EXPECT_EQ(WidgetsAfter(launcher_->Output(), "notice \"Notice\"")[1].text,
            "OK");
  // The worker waits for OK: the fatal line is not read yet.
  EXPECT_TRUE(launcher_->StillRunsAfter(500));
  EXPECT_EQ(launcher_->Output().find("Last_words"), std::string::npos);

  // Enter is OK. (xdotool may fail asking a server without a window
  // manager for the focus after sending the key.)
  display_->Run("/usr/bin/xdotool", {"key", "--window", notice, "Return"});
  ASSERT_TRUE(
      WaitUntil([&] { return NoticeText() == "Last_words"; }, kTimeoutMs))
      << launcher_->Output();
  EXPECT_TRUE(HasLine(launcher_->Output(), "notice closed"));
  // A fatal notice ends the program with code 1 once it is dismissed.
  notice = display_->FindWindow("Notice", kTimeoutMs);
  ASSERT_FALSE(notice.empty());
  Click(notice, WidgetsAfter(launcher_->Output(), "notice \"Notice\"")[1]);
  ExpectExitCode(1);
}

TEST_F(WindowTest, CancelStillWorksWhileANoticeIsOpen) {
  WriteDeveloperFile("message Waiting\n");
  StartLauncher();
  // The notice comes after the bootstrap has given up on every web host,
  // which on a loaded machine under a sanitizer took 20 s once.
  ASSERT_FALSE(display_->FindWindow("Notice", 3 * kTimeoutMs).empty())
      << display_->Log() << launcher_->Errors() << launcher_->Output();
  ClickCancel();
  ExpectExitCode(0);
}

TEST_F(WindowTest, AFatalStopKeepsTheWindowWithTheBarFullUntilCancel) {
  StartLauncher();
  ASSERT_TRUE(WaitForTrace(std::string("set 1006 \"") + kNoClient + "\""))
      << launcher_->Output();
  ASSERT_TRUE(WaitForTrace("set 1005 100"));
  EXPECT_TRUE(HasLine(launcher_->Output(),
                      std::string("set 1011 \"") + kNoClient + "\""));
  EXPECT_TRUE(launcher_->StillRunsAfter(1000));
  EXPECT_FALSE(display_->FindWindow(kCaption, kTimeoutMs).empty());
  ClickCancel();
  ExpectExitCode(0);
}

// Without a display the launcher runs in the terminal.
class NoDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(EnterPrivateNetwork(kHosts, &error)) << error;
    ::unsetenv("DISPLAY");
    ::unsetenv("TARVOLEN_UI");
  }

  ScopedTempDir game_;
};

TEST_F(NoDisplayTest, FallsBackToTextSayingWhyOnlyWhenTheWindowWasAsked) {
  struct Case {
    const char* ui;       // null: not set
    const char* display;  // null: not set
    std::string message;
  };
  const std::string no_window =
      kWindowFrontEndBuilt ? "" : "this build has no window front end";
  const Case cases[] = {
      {"window", nullptr,
       kWindowFrontEndBuilt ? "no display (DISPLAY is not set)" : no_window},
      {"window", ":64999",
       kWindowFrontEndBuilt ? "cannot open display :64999" : no_window},
      {nullptr, nullptr, ""},
      {nullptr, ":64999", ""},
  };
  for (const Case& c : cases) {
    ChildProcess::Options options;
    options.program = LauncherPath();
    options.folder = game_.path();
    if (c.ui != nullptr) options.environment["TARVOLEN_UI"] = c.ui;
    if (c.display != nullptr) options.environment["DISPLAY"] = c.display;
    ChildProcess launcher(options);
    ASSERT_TRUE(WaitUntil(
        [&] {
          return launcher.Output().find("status: Initializing Winsock\n") !=
                 std::string::npos;
        },
        kTimeoutMs))
        << launcher.Errors();
    std::string expected =
        c.message.empty()
            ? ""
            : "TARVOLEN_UI=window: " + c.message + "; using text\n";
    EXPECT_EQ(launcher.Errors(), expected)
        << (c.ui ? c.ui : "-") << " " << (c.display ? c.display : "-");
  }
}

}  // namespace
}  // namespace tarvolen::testing
