// A launcher started in a game folder that another launcher holds: it shows
// the player the one that runs there and ends with exit code 0, touching no
// file of the folder (the batch front end waits for the folder instead).
// The holder is in a fatal stop, whose window stays until Cancel.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tarvolen_window_build.h"
#include "tests/e2e/posix/game_folder.h"
#include "tests/e2e/posix/launcher_process.h"
#include "tests/e2e/posix/private_network.h"
#include "tests/e2e/posix/x_display.h"
#include "tests/support/fakes.h"

namespace tarvolen::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kAlreadyRunning[] =
    "The Tarvolen Launcher is already running in this folder.";
constexpr char kAlreadyRunningWaiting[] =
    "The Tarvolen Launcher is already running in this folder; waiting until "
    "it ends.";
constexpr char kCaption[] = "Tarvolen Launcher";
// A later launcher that shows the holder ends within this.
constexpr int kShowMs = 10000;
constexpr int kTimeoutMs = 30000;

// Every entry below `folder`: each file with its modification time and
// contents, each folder by name. A launcher that touches nothing leaves it
// as it was.
std::map<std::string, std::string> FolderState(const std::string& folder) {
  std::map<std::string, std::string> state;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string path = fs::relative(entry.path(), folder).string();
    if (entry.is_directory()) {
      state[path] = "folder";
      continue;
    }
    std::string contents;
    ReadFile(entry.path().string(), &contents);
    state[path] =
        std::to_string(
            fs::last_write_time(entry.path()).time_since_epoch().count()) +
        " " + contents;
  }
  return state;
}

bool HasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// The native launchers, on no network (no web host resolves, so a run ends
// in the fatal stop kNoClient) and, for the window, on a private display
// without a window manager.
class HeldFolderTest : public ::testing::Test {
 protected:
  static constexpr char kNoClient[] =
      "Could not load tarvolen.lc and fallback command not available";

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(EnterPrivateNetwork("127.0.0.1 localhost\n", &error)) << error;
    fs::create_directories(game_);
    fs::create_directories(other_game_);
  }

  void StartDisplay() {
    display_ = std::make_unique<XDisplay>();
    ASSERT_TRUE(display_->started()) << display_->error();
  }

  // Starts a launcher in `folder` with the front end `ui` ("" for the
  // default, the window when the display is started).
  std::unique_ptr<ChildProcess> Start(const std::string& folder,
                                      const std::string& ui) {
    ChildProcess::Options options;
    options.program = LauncherPath();
    options.folder = folder;
    if (!ui.empty()) options.environment["TARVOLEN_UI"] = ui;
    if (display_ != nullptr) {
      options.environment["DISPLAY"] = display_->name();
      options.environment["TARVOLEN_WINDOW_TRACE"] = "1";
      options.environment["LSAN_OPTIONS"] =
          "suppressions=" +
          (fs::path(__FILE__).parent_path() / "window_leaks.supp").string();
    } else {
      options.environment["DISPLAY"] = "";
    }
    return std::make_unique<ChildProcess>(options);
  }

  // A window launcher in `folder` held in its fatal stop, with its window.
  std::unique_ptr<ChildProcess> StartHeldWindow(const std::string& folder) {
    std::unique_ptr<ChildProcess> launcher = Start(folder, "");
    EXPECT_TRUE(
        WaitUntil([&] { return HasLine(launcher->Output(), "set 1005 100"); },
                  kTimeoutMs))
        << launcher->Output() << launcher->Errors();
    return launcher;
  }

  // A text launcher in `folder` held in its fatal stop.
  std::unique_ptr<ChildProcess> StartHeldText(const std::string& folder) {
    std::unique_ptr<ChildProcess> launcher = Start(folder, "text");
    EXPECT_TRUE(WaitUntil(
        [&] {
          return HasLine(launcher->Output(),
                         std::string("status: ") + kNoClient);
        },
        kTimeoutMs))
        << launcher->Output() << launcher->Errors();
    return launcher;
  }

  // The launchers' windows from the top of the stack down (the root's
  // children, which a display without a window manager stacks itself).
  std::vector<unsigned long> LauncherWindowsTopDown() {
    std::string tree;
    display_->Run("/usr/bin/xwininfo", {"-root", "-children"}, &tree);
    std::vector<unsigned long> windows;
    std::istringstream lines(tree);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(std::string(" \"") + kCaption + "\":") ==
          std::string::npos) {
        continue;
      }
      windows.push_back(std::stoul(line, nullptr, 16));
    }
    return windows;
  }

  bool Viewable(unsigned long window) {
    std::string info;
    display_->Run("/usr/bin/xwininfo", {"-id", std::to_string(window)}, &info);
    return info.find("Map State: IsViewable") != std::string::npos;
  }

  ScopedTempDir root_;
  std::string game_ = root_.path() + "/game";
  std::string other_game_ = root_.path() + "/other";
  std::unique_ptr<XDisplay> display_;
};

TEST_F(HeldFolderTest, TheWindowRaisesTheHoldersWindowAndEnds) {
  if (!kWindowFrontEndBuilt) GTEST_SKIP() << "built without the window";
  StartDisplay();
  if (HasFatalFailure()) return;
  std::unique_ptr<ChildProcess> holder = StartHeldWindow(game_);
  std::vector<unsigned long> windows = LauncherWindowsTopDown();
  ASSERT_EQ(windows.size(), 1u);
  const unsigned long held = windows[0];
  // A launcher of another folder, whose window comes on top.
  std::unique_ptr<ChildProcess> other = StartHeldWindow(other_game_);
  windows = LauncherWindowsTopDown();
  ASSERT_EQ(windows.size(), 2u);
  ASSERT_EQ(windows[1], held);
  const std::map<std::string, std::string> before = FolderState(game_);

  // Covered by the other folder's window: raised.
  std::unique_ptr<ChildProcess> second = Start(game_, "");
  ASSERT_TRUE(second->WaitForExit(kShowMs)) << second->Output();
  EXPECT_EQ(second->exit_code(), 0) << second->Errors();
  EXPECT_EQ(second->Output(), "holder shown\n");
  EXPECT_EQ(second->Errors(), "");
  EXPECT_TRUE(HasLine(holder->Output(), "raised")) << holder->Output();
  EXPECT_FALSE(HasLine(other->Output(), "raised"));
  EXPECT_EQ(LauncherWindowsTopDown(),
            (std::vector<unsigned long>{held, windows[0]}));

  // Taken off the screen (what minimising comes to without a window
  // manager): shown again.
  EXPECT_EQ(display_->Run("/usr/bin/xdotool",
                          {"windowunmap", "--sync", std::to_string(held)}),
            0);
  ASSERT_FALSE(Viewable(held));
  std::unique_ptr<ChildProcess> third = Start(game_, "");
  ASSERT_TRUE(third->WaitForExit(kShowMs)) << third->Output();
  EXPECT_EQ(third->exit_code(), 0) << third->Errors();
  EXPECT_EQ(third->Output(), "holder shown\n");
  EXPECT_TRUE(WaitUntil([&] { return Viewable(held); }, kTimeoutMs));

  EXPECT_EQ(FolderState(game_), before);
  // The holder still answers: Cancel ends it as before.
  EXPECT_TRUE(holder->StillRunsAfter(0));
  holder->Signal(SIGTERM);
  ASSERT_TRUE(holder->WaitForExit(kTimeoutMs));
  EXPECT_EQ(holder->exit_code(), 0);
}

TEST_F(HeldFolderTest, TheWindowSaysSoInANoticeWhenTheHolderHasNoWindow) {
  if (!kWindowFrontEndBuilt) GTEST_SKIP() << "built without the window";
  std::unique_ptr<ChildProcess> holder = StartHeldText(game_);
  StartDisplay();
  if (HasFatalFailure()) return;
  const std::map<std::string, std::string> before = FolderState(game_);

  std::unique_ptr<ChildProcess> second = Start(game_, "");
  ASSERT_TRUE(WaitUntil(
      [&] {
        return second->Output().find(std::string("\"") + kAlreadyRunning +
                                     "\"\n") != std::string::npos;
      },
      kTimeoutMs))
      << second->Output() << second->Errors();
  EXPECT_EQ(second->Output().rfind("notice \"Notice\" ", 0), 0)
      << second->Output();
  EXPECT_EQ(second->Output().find("window \""), std::string::npos);
  std::string notice = display_->FindWindow("Notice", kTimeoutMs);
  ASSERT_FALSE(notice.empty());
  EXPECT_TRUE(second->StillRunsAfter(500));  // until OK
  // Enter is OK. (xdotool may fail asking a server without a window
  // manager for the focus after sending the key.)
  display_->Run("/usr/bin/xdotool", {"key", "--window", notice, "Return"});
  ASSERT_TRUE(second->WaitForExit(kShowMs)) << second->Output();
  EXPECT_EQ(second->exit_code(), 0) << second->Errors();
  EXPECT_TRUE(HasLine(second->Output(), "notice closed"));

  EXPECT_EQ(FolderState(game_), before);
  EXPECT_TRUE(holder->StillRunsAfter(0));
}

TEST_F(HeldFolderTest, TheTextFrontEndSaysSoAndEnds) {
  std::unique_ptr<ChildProcess> holder = StartHeldText(game_);
  const std::map<std::string, std::string> before = FolderState(game_);

  std::unique_ptr<ChildProcess> second = Start(game_, "text");
  ASSERT_TRUE(second->WaitForExit(kShowMs)) << second->Output();
  EXPECT_EQ(second->exit_code(), 0);
  EXPECT_EQ(second->Output(), std::string(kAlreadyRunning) + "\n");
  EXPECT_EQ(second->Errors(), "");
  EXPECT_EQ(FolderState(game_), before);
  EXPECT_TRUE(holder->StillRunsAfter(0));
}

// Scripts rely on the wait.
TEST_F(HeldFolderTest, TheBatchFrontEndSaysSoOnceAndWaitsForTheFolder) {
  std::unique_ptr<ChildProcess> holder = StartHeldText(game_);
  const std::map<std::string, std::string> before = FolderState(game_);

  std::unique_ptr<ChildProcess> second = Start(game_, "batch");
  EXPECT_TRUE(second->StillRunsAfter(2000));
  EXPECT_EQ(second->Errors(), std::string(kAlreadyRunningWaiting) + "\n");
  EXPECT_EQ(FolderState(game_), before);

  holder->Signal(SIGTERM);
  ASSERT_TRUE(holder->WaitForExit(kTimeoutMs));
  // Its own run, to its own fatal stop.
  ASSERT_TRUE(second->WaitForExit(kTimeoutMs)) << second->Errors();
  EXPECT_EQ(second->exit_code(), 2);
  std::string errors = second->Errors();
  EXPECT_EQ(errors.rfind(std::string(kAlreadyRunningWaiting) + "\n", 0), 0)
      << errors;
  EXPECT_TRUE(HasLine(errors, std::string("status: ") + kNoClient)) << errors;
  EXPECT_EQ(errors.find(kAlreadyRunning, 1), std::string::npos) << errors;
}

// The Windows launcher under Wine on the test's display without a window
// manager; the holders are in the fatal stop "No servers defined".
class WindowsHeldFolderTest : public GameFolderTest,
                              public ::testing::WithParamInterface<int> {
 protected:
  RunnerKind Kind() const override { return RunnerKind::kWine; }

  // The launchers' dialogs as the dialogs tool lists them, by the folder
  // their program is in: "iconic=N visible=N foreground=N".
  std::map<std::string, std::string> Dialogs(const std::string& action) {
    std::string output;
    EXPECT_EQ(Windows().RunProgram("DIALOGS", {action}, root_.path(),
                                   kTimeoutMs, false, &output),
              0)
        << output;
    std::map<std::string, std::string> dialogs;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t program_end = line.find("\\tarvolen-launcher.exe ");
      size_t folder = line.rfind('\\', program_end - 1);
      if (program_end == std::string::npos || folder == std::string::npos) {
        ADD_FAILURE() << line;
        continue;
      }
      dialogs[line.substr(folder + 1, program_end - folder - 1)] =
          line.substr(program_end + sizeof("\\tarvolen-launcher.exe ") - 1);
    }
    return dialogs;
  }
};

TEST_P(WindowsHeldFolderTest, ShowsTheHoldersDialogRestoredAndEnds) {
  const std::string fatal = "Fatal: No servers defined in tarvolen.lc\n";
  site_.WriteCommandFile(CommandFile({"run " + Client()}));
  StartNginx();
  InstallClient(Client());
  std::unique_ptr<LauncherRun> holder = StartRun();
  ASSERT_TRUE(WaitForLog(fatal, kTimeoutMs)) << Log() << holder->Errors();
  const std::string other_game = root_.path() + "/other";
  fs::create_directories(other_game);
  std::unique_ptr<LauncherRun> other = runner_->Start(other_game, {});
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::string log;
        return ReadFile(other_game + "/tessary.bug", &log) &&
               log.find("Fatal: No servers") != std::string::npos;
      },
      kTimeoutMs))
      << other->Errors();
  // Minimised; the last one may still be the foreground window.
  std::map<std::string, std::string> dialogs = Dialogs("minimize");
  ASSERT_EQ(dialogs.size(), 2u);
  for (const char* folder : {"game", "other"}) {
    ASSERT_EQ(dialogs[folder].rfind("iconic=1 visible=1 ", 0), 0) << folder;
  }
  const std::map<std::string, std::string> before = FolderState(game_);

  std::unique_ptr<LauncherRun> second = StartRun();
  ASSERT_TRUE(second->WaitForExit(kShowMs)) << second->Errors();
  EXPECT_FALSE(second->stopped());
  EXPECT_EQ(second->exit_code(), 0) << second->Errors();
  EXPECT_TRUE(WaitUntil(
      [&] {
        return Dialogs("list")["game"] == "iconic=0 visible=1 foreground=1";
      },
      kShowMs))
      << Dialogs("list")["game"];
  EXPECT_EQ(Dialogs("list"),
            (std::map<std::string, std::string>{
                {"game", "iconic=0 visible=1 foreground=1"},
                {"other", "iconic=1 visible=1 foreground=0"}}));
  EXPECT_EQ(FolderState(game_), before);
  EXPECT_FALSE(ClientStarted());

  // The holder still answers: Cancel ends it as before.
  holder->Stop();
  EXPECT_TRUE(holder->stopped()) << holder->Errors();
  EXPECT_EQ(holder->exit_code(), 0);
  EXPECT_EQ(holder->status(), "Fatal: No servers defined in tarvolen.lc");
  other->Stop();
  EXPECT_TRUE(other->stopped()) << other->Errors();
}

INSTANTIATE_TEST_SUITE_P(Wine, WindowsHeldFolderTest,
                         ::testing::ValuesIn(WindowsOnly<int>({0})),
                         [](const ::testing::TestParamInfo<int>&) {
                           return "Wine";
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WindowsHeldFolderTest);

}  // namespace
}  // namespace tarvolen::testing
