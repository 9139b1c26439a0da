#ifndef TARVOLEN_TESTS_E2E_POSIX_X_DISPLAY_H_
#define TARVOLEN_TESTS_E2E_POSIX_X_DISPLAY_H_

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/posix/launcher_process.h"

namespace tarvolen::testing {

// A private X server for one test: Xvfb listening on no TCP port, with its
// socket and lock files in a /tmp of its own. Start it inside the test's
// private network namespace: clients reach it through its abstract socket,
// which only that namespace sees. Stopped when the object goes.
class XDisplay {
 public:
  XDisplay();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // True once the server accepts clients; else error() tells why.
  bool started() const { return !name_.empty(); }
  const std::string& error() const { return error_; }

  // What the server wrote to standard error so far, for failure messages.
  std::string Log() const { return server_->Errors(); }

  // ":N", the DISPLAY of this server.
  const std::string& name() const { return name_; }

  // Runs an X client program (a full path) on this display and waits up to
  // ten seconds for its end. Returns its exit code (-1 when it did not end)
  // and, when `output` is given, its standard output.
  int Run(const std::string& program, const std::vector<std::string>& arguments,
          std::string* output = nullptr) const;

  // The id of the one window whose name is exactly `name`, waiting up to
  // `timeout_ms` for it; "" when there is none.
  std::string FindWindow(const std::string& name, int timeout_ms) const;

 private:
  // Run() on the display `display`.
  static int RunOn(const std::string& display, const std::string& program,
                   const std::vector<std::string>& arguments,
                   std::string* output);

  std::unique_ptr<ChildProcess> server_;
  std::string name_;
  std::string error_;
};

}  // namespace tarvolen::testing

#endif  // TARVOLEN_TESTS_E2E_POSIX_X_DISPLAY_H_
