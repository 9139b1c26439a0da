#include "tests/e2e/posix/x_display.h"

#include <signal.h>

#include <cctype>
#include <string>
#include <vector>

namespace tarvolen::testing {

namespace {

constexpr int kStartMs = 10000;
constexpr int kToolMs = 10000;
// Where Xvfb and the X tools run (a std::string, so that assigning it copies
// a whole string: GCC 12 warns wrongly on assigning the one-character literal).
const std::string kRootFolder(1, '/');

}  // namespace

XDisplay::XDisplay() {
  // Its socket, lock and compiled keymap files go to folders of its own, so
  // servers of tests running side by side never meet; clients reach it
  // through its abstract socket. The display number goes to standard output
  // once clients can connect.
  ChildProcess::Options options;
  options.program = "/usr/bin/unshare";
  options.arguments = {"--mount",
                       "--",
                       "/bin/sh",
                       "-c",
                       "mount -t tmpfs tmpfs /tmp && "
                       "mount -t tmpfs tmpfs /var/lib/xkb && "
                       "exec /usr/bin/Xvfb \"$@\"",
                       "Xvfb",
                       "-displayfd",
                       "1",
                       "-nolisten",
                       "tcp",
                       "-screen",
                       "0",
                       "800x600x24",
                       "-nocursor"};
  options.folder = kRootFolder;
  server_ = std::make_unique<ChildProcess>(options);
  std::string number;
  WaitUntil(
      [&] {
        std::string output = server_->Output();
        if (output.find('\n') == std::string::npos) return false;
        number = output.substr(0, output.find('\n'));
        return true;
      },
      kStartMs);
  if (number.empty() || !std::isdigit(static_cast<unsigned char>(number[0]))) {
    error_ = "Xvfb did not start: " + server_->Errors();
    return;
  }
  // The number tells that the server listens; a client that connects and
  // gets an answer tells that it serves. The launcher picks its text front
  // end when it cannot open the display, so it starts only after that.
  const std::string display = ":" + number;
  ::testing::AssertionResult serves = WaitUntil(
      [&] {
        return RunOn(display, "/usr/bin/xdotool", {"getdisplaygeometry"},
                     nullptr) == 0;
      },
      kStartMs);
  if (!serves) {
    error_ = "Xvfb on " + display + " answered no client (" + serves.message() +
             "): " + server_->Errors();
    return;
  }
  name_ = display;
}

XDisplay::~XDisplay() {
  server_->Signal(SIGTERM);
  server_->WaitForExit(5000);
}

int XDisplay::Run(const std::string& program,
                  const std::vector<std::string>& arguments,
                  std::string* output) const {
  return RunOn(name_, program, arguments, output);
}

int XDisplay::RunOn(const std::string& display, const std::string& program,
                    const std::vector<std::string>& arguments,
                    std::string* output) {
  ChildProcess::Options options;
  options.program = program;
  options.arguments = arguments;
  options.folder = kRootFolder;
  options.environment["DISPLAY"] = display;
  ChildProcess tool(options);
  if (!tool.WaitForExit(kToolMs)) return -1;
  if (output != nullptr) *output = tool.Output();
  return tool.exit_code();
}

std::string XDisplay::FindWindow(const std::string& name,
                                 int timeout_ms) const {
  std::string found;
  WaitUntil(
      [&] {
        std::string ids;
        if (Run("/usr/bin/xdotool", {"search", "--name", "^" + name + "$"},
                &ids) != 0) {
          return false;
        }
        found = ids.substr(0, ids.find('\n'));
        return !found.empty();
      },
      timeout_ms);
  return found;
}

}  // namespace tarvolen::testing
