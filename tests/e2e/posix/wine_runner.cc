/*
 * Runs the Windows launcher and its helper programs under Wine for the end-to-end tests. Prepare
 * comes first: it checks the settings the constructor read, hides the machine's ports, copies the
 * prepared prefix into the test's work folder and brings up a display. The Start methods put a
 * launcher into the game folder and hand its command line to a starter program, also run under
 * Wine. The WineRun they return steers that starter by creating files and learns the outcome from
 * the text it prints. RunProgram runs other programs in the same prefix and waits for them.
 */
#include "tests/e2e/posix/wine_runner.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/fakes.h"
#include "tests/support/wait_limit.h"

namespace tarvolen::testing {

namespace {

namespace fs = std::filesystem;

// The launcher's running time before WaitLimitMs adapts it in StartCommandLine.
constexpr int kRunTimeoutMs = 60000;
constexpr int kStopWaitMs = 20000;
// Files of the prepared prefix's Windows folder at least this large (the
// system's libraries and fonts, which Wine only maps for reading) are hard
// links in a test's copy; everything else is copied.
constexpr std::uintmax_t kLinkedSize = 256 * 1024;

// Copies the prefix `from` to `to`; false with `error` set on a failure.
bool CopyPrefix(const fs::path& from, const fs::path& to, std::string* error) {
  std::error_code failure;
  fs::create_directories(to, failure);
  const fs::path windows = from / "drive_c" / "windows";
  // An error while opening or advancing the iterator ends the loop too, and is reported after it.
  for (auto it = fs::recursive_directory_iterator(from, failure);
       !failure && it != fs::recursive_directory_iterator();
       it.increment(failure)) {
    const fs::path target = to / it->path().lexically_relative(from);
    // Links are tested first because is_directory follows them: a link to a folder would become an
    // empty folder, since the iterator does not descend into it. Copied as a link, a relative
    // target leads into the copy.
    if (it->is_symlink()) {
      fs::copy_symlink(it->path(), target, failure);
    } else if (it->is_directory()) {
      fs::create_directory(target, failure);
    } else {
      std::string relative = it->path().lexically_relative(windows).string();
      // A path outside the Windows folder begins with ".." here: PREFIX/system.reg becomes
      // "../../system.reg" and is copied, while a 300 KiB drive_c/windows/system32/x.dll becomes
      // "system32/x.dll" and is linked. A linked file shares its content with the prepared prefix,
      // so a write in place would reach later tests. Hard links also need both folders on one file
      // system.
      if (relative.rfind("..", 0) != 0 && it->file_size() >= kLinkedSize) {
        fs::create_hard_link(it->path(), target, failure);
      } else {
        fs::copy_file(it->path(), target, failure);
      }
    }
    if (failure) {
      *error = "copy the Wine prefix to " + target.string() + ": " +
               failure.message();
      return false;
    }
  }
  if (failure) *error = "copy the Wine prefix: " + failure.message();
  return !failure;
}

// Puts the empty file `stand_in` over every serial and parallel device of
// the machine in this process's mount namespace, where Wine looks for
// ports beyond those its registry names.
bool HideMachinePorts(const std::string& stand_in, std::string* error) {
  WriteFileOrDie(stand_in, "");
  for (const auto& entry : fs::directory_iterator("/dev")) {
    std::string name = entry.path().filename().string();
    bool port = false;
    for (const char* prefix : {"ttyS", "ttyUSB", "ttyACM", "lp"}) {
      size_t length = std::strlen(prefix);
      // At least one digit and nothing else must follow the prefix: "ttyS0" and "lp1" are ports,
      // "ttyS" and "lpx" are not.
      port = port || (name.size() > length && name.rfind(prefix, 0) == 0 &&
                      name.find_first_not_of("0123456789", length) ==
                          std::string::npos);
    }
    if (!port) continue;
    // The bind mount leaves the device node itself untouched, but needs the right to mount. A
    // failure leaves the mounts made before it in place.
    if (::mount(stand_in.c_str(), entry.path().c_str(), nullptr, MS_BIND,
                nullptr) != 0) {
      *error = "hide " + entry.path().string() + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// One launcher run, seen through its starter. The getters hold their initial values until a wait
// finds the starter ended and Parse has read its report.
class WineRun final : public LauncherRun {
 public:
  WineRun(const ChildProcess::Options& options, std::string stop_file)
      : process_(options), stop_file_(std::move(stop_file)) {}

  ::testing::AssertionResult WaitForExit(int quiet_ms) override {
    ::testing::AssertionResult ended = process_.WaitForExit(quiet_ms);
    if (ended) Parse();
    return ended;
  }
  ::testing::AssertionResult StillRunsAfter(int ms) override {
    ::testing::AssertionResult runs = process_.StillRunsAfter(ms);
    // A run that ended too early has its report read as well, so that the failing test can look at
    // the exit code and status.
    if (!runs) Parse();
    return runs;
  }
  void Stop() override {
    BeginStop(StopWay::kCancelButton);
    // The result is dropped: if the wait runs out, stopped() stays false and exit_code() stays -1,
    // which the caller can check.
    WaitForExit(kStopWaitMs);
  }
  // The way of stopping is ignored here; the stop file's existence is the whole signal.
  void BeginStop(StopWay) override { WriteFileOrDie(stop_file_, ""); }
  // The starter terminates the launcher when the stop file's ".kill"
  // appears.
  ::testing::AssertionResult Kill() override {
    WriteFileOrDie(stop_file_ + ".kill", "");
    return WaitForExit(kStopWaitMs);
  }
  int exit_code() const override { return exit_code_; }
  bool stopped() const override { return stopped_; }
  std::string status() const override { return status_; }
  int progress() const override { return progress_; }
  std::string transfer_line() const override { return transfer_line_; }
  std::string Errors() override {
    return "starter: " + process_.Output() + process_.Errors();
  }

 private:
  // Reads the starter's report (see launcher_starter.cc).
  void Parse() {
    std::istringstream lines(process_.Output());
    for (std::string line; std::getline(lines, line);) {
      // The starter is a Windows program, so its lines may end in "\r\n".
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Yields the text after `field` when the line begins with it, otherwise null: "progress: 42"
      // gives "42" for "progress: ". A line shorter than the field does not match.
      auto value = [&](const char* field) -> const char* {
        size_t length = std::strlen(field);
        return line.compare(0, length, field) == 0 ? line.c_str() + length
                                                   : nullptr;
      };
      if (const char* text = value("status: ")) status_ = text;
      if (const char* text = value("progress: ")) progress_ = std::atoi(text);
      if (const char* text = value("transfer: ")) transfer_line_ = text;
      if (const char* text = value("ended ")) exit_code_ = std::atoi(text);
      // "ended" and "cancelled" both carry the exit code, but only "cancelled" marks the run as
      // stopped.
      if (const char* text = value("cancelled ")) {
        exit_code_ = std::atoi(text);
        stopped_ = true;
      }
    }
  }

  ChildProcess process_;
  std::string stop_file_;
  int exit_code_ = -1;
  bool stopped_ = false;
  std::string status_;
  int progress_ = -1;
  // Kept when the report has no transfer line; the dialog tests compare with this text.
  std::string transfer_line_ = "(none)";
};

}  // namespace

WineRunner::WineRunner() : longest_run_ms_(kRunTimeoutMs) {
  const char* path = std::getenv("TARVOLEN_E2E_WINE");
  // Without the variable the settings stay empty, and Prepare then fails on the first name it
  // looks for.
  if (path == nullptr) return;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // The first "=" splits the line, so a value may hold more of them: "A=b=c" sets A to "b=c".
    // Lines without one are skipped.
    size_t equals = line.find('=');
    if (equals != std::string::npos) {
      settings_[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
}

WineRunner::~WineRunner() {
  // prefix_ is set once the copy is complete, so an empty one means no program was started in it.
  // The body runs before the members are destroyed, so the display still exists during this call.
  if (prefix_.empty()) return;
  ChildProcess::Options options = WineOptions(work_);
  options.arguments.push_back("--kill");
  ChildProcess kill(options);
  kill.WaitForExit(kStopWaitMs);
}

std::string WineRunner::Setting(const std::string& name) const {
  auto it = settings_.find(name);
  return it == settings_.end() ? "" : it->second;
}

// On false, `skip` is set if the machine lacks Xvfb, and `error` for the other failures. The cheap
// checks come before the mounts and the copy.
bool WineRunner::Prepare(const std::string& work, std::string* skip,
                         std::string* error) {
  for (const char* name : {"WINE_RUN", "PREFIX", "LAUNCHER", "FAKE_CLIENT",
                           "STARTER", "PROBE", "DIALOGS", "KEYWORD_PREFIX"}) {
    if (Setting(name).empty()) {
      *error = std::string("no ") + name + " in the TARVOLEN_E2E_WINE settings";
      return false;
    }
  }
  const std::string prepared = Setting("PREFIX");
  if (!FileExists(prepared + "/.tarvolen-ready")) {
    *error = "the Wine prefix " + prepared +
             " is not prepared (the test win32_wine_prefix makes it)";
    return false;
  }
  if (!FileExists("/usr/bin/Xvfb")) {
    *skip = "Xvfb is not installed";
    return false;
  }
  // Must precede the first Wine program, which would otherwise find the real ports.
  if (!HideMachinePorts(work + "/machine-port", error)) return false;
  work_ = work;
  if (!CopyPrefix(prepared, work + "/wine-prefix", error)) return false;
  prefix_ = work + "/wine-prefix";
  display_ = std::make_unique<XDisplay>();
  if (!display_->started()) {
    *error = "no display: " + display_->error();
    return false;
  }
  return true;
}

std::string WineRunner::Keyword(const std::string& directive) const {
  return Setting("KEYWORD_PREFIX") + "-" + directive;
}

std::string WineRunner::ClientName(const std::string& name) const {
  return name + ".exe";
}

// The common start of a wrapper call. Callers append the wrapper's own switches first, then the
// program and its arguments.
ChildProcess::Options WineRunner::WineOptions(const std::string& folder) const {
  ChildProcess::Options options;
  options.program = Setting("WINE_RUN");
  options.arguments = {"--prefix", prefix_};
  options.folder = folder;
  if (display_ != nullptr) options.environment["DISPLAY"] = display_->name();
  return options;
}

// Translates a path of the machine into one a Windows program understands. With drive C: at
// /t/p/drive_c, /t/p/drive_c/game/a becomes C:\game\a and /t/game becomes Z:\t\game.
// weakly_canonical resolves links on both sides and accepts files that do not exist yet, such as a
// stop file.
std::string WineRunner::DosPath(const std::string& path) const {
  std::string full = fs::weakly_canonical(path).string();
  std::string drive_c = fs::weakly_canonical(DriveC()).string();
  std::string dos;
  // The added "/" keeps a sibling such as drive_c2 from passing for drive C:.
  if (full.rfind(drive_c + "/", 0) == 0) {
    dos = "C:" + full.substr(drive_c.size());
  } else {
    dos = "Z:" + full;
  }
  for (char& c : dos) {
    if (c == '/') c = '\\';
  }
  return dos;
}

std::string WineRunner::LauncherCommand(const std::string& game,
                                        const std::string& own) const {
  std::string command = "\"";
  command += DosPath(game + "/tarvolen-launcher.exe");
  command += "\"";
  // The own part goes in unquoted and unchanged, since tests compare the client's line to the
  // character. When it is empty, no blank is added either.
  if (!own.empty()) command += " " + own;
  return command;
}

std::unique_ptr<LauncherRun> WineRunner::Start(const std::string& game,
                                               const Arguments& arguments) {
  // A launcher already in the folder is kept, which lets a test place another build there
  // beforehand.
  if (!FileExists(game + "/tarvolen-launcher.exe")) {
    fs::copy_file(Setting("LAUNCHER"), game + "/tarvolen-launcher.exe");
  }
  return StartCommandLine(game, LauncherCommand(game, arguments.windows));
}

std::unique_ptr<LauncherRun> WineRunner::StartWithKeys(
    const std::string& game, const Arguments& arguments) {
  // Unlike Start, this replaces a launcher left by an earlier run, so the wanted build is the one
  // that runs; the two incremental variants below do the same.
  fs::copy_file(Setting("SIGNED_LAUNCHER"), game + "/tarvolen-launcher.exe",
                fs::copy_options::overwrite_existing);
  return StartCommandLine(game, LauncherCommand(game, arguments.windows));
}

std::unique_ptr<LauncherRun> WineRunner::StartIncremental(
    const std::string& game, const Arguments& arguments) {
  fs::copy_file(Setting("INCREMENTAL_LAUNCHER"),
                game + "/tarvolen-launcher.exe",
                fs::copy_options::overwrite_existing);
  return StartCommandLine(game, LauncherCommand(game, arguments.windows));
}

std::unique_ptr<LauncherRun> WineRunner::StartKeyedIncremental(
    const std::string& game, const Arguments& arguments) {
  fs::copy_file(Setting("KEYED_INCREMENTAL_LAUNCHER"),
                game + "/tarvolen-launcher.exe",
                fs::copy_options::overwrite_existing);
  return StartCommandLine(game, LauncherCommand(game, arguments.windows));
}

std::unique_ptr<LauncherRun> WineRunner::StartCommandLine(
    const std::string& game, const std::string& command_line) {
  // Each start has a stop file of its own, outside the game folder.
  std::string stop_file = work_ + "/stop-" + std::to_string(++stops_);
  // A leftover file would count as a request to stop.
  std::remove(stop_file.c_str());
  ChildProcess::Options options = WineOptions(game);
  options.arguments.push_back(Setting("STARTER"));
  // The starter ends a launcher that runs longer, however busy the machine.
  options.arguments.push_back(std::to_string(WaitLimitMs(longest_run_ms_)));
  // The starter gets the DOS form, while WineRun creates the same file under its POSIX path.
  options.arguments.push_back(DosPath(stop_file));
  // The whole line is one argument, so its quotes and blanks reach the starter as composed.
  options.arguments.push_back(command_line);
  return std::make_unique<WineRun>(options, stop_file);
}

// `program` names a setting, such as "PROBE", not a path. Returns the exit code, or -1 if the
// program did not end within the time; `output` may be null and otherwise receives both streams in
// either case.
int WineRunner::RunProgram(const std::string& program,
                           const std::vector<std::string>& arguments,
                           const std::string& folder, int timeout_ms,
                           bool wait_for_server, std::string* output) {
  ChildProcess::Options options = WineOptions(folder);
  if (wait_for_server) options.arguments.push_back("--wait");
  options.arguments.push_back(Setting(program));
  options.arguments.insert(options.arguments.end(), arguments.begin(),
                           arguments.end());
  ChildProcess process(options);
  const bool ended = static_cast<bool>(process.WaitForExit(timeout_ms));
  if (output != nullptr) *output = process.Output() + process.Errors();
  return ended ? process.exit_code() : -1;
}

}  // namespace tarvolen::testing
