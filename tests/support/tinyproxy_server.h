#ifndef TARVOLEN_TESTS_SUPPORT_TINYPROXY_SERVER_H_
#define TARVOLEN_TESTS_SUPPORT_TINYPROXY_SERVER_H_

#include <string>

namespace tarvolen::testing {

// A real HTTP proxy (tinyproxy) on 127.0.0.1 at a free port, in the
// foreground of a process of its own, with a configuration file and a log
// of its own in a folder of the test's; never a system service. Start it
// inside the test's private network, whose names it resolves. Never
// available on Windows.
class TinyproxyServer {
 public:
  TinyproxyServer() = default;
  // Ends the proxy if it runs and waits (a few seconds at most) for its end.
  ~TinyproxyServer();
  TinyproxyServer(const TinyproxyServer&) = delete;
  TinyproxyServer& operator=(const TinyproxyServer&) = delete;

  // True when /usr/bin/tinyproxy exists on this platform.
  static bool Installed();

  // Starts the proxy with its files in `work_dir` (absolute; created).
  // False when it is not accepting connections within ten seconds on
  // a quiet machine (WaitLimitMs); Log()
  // then tells why.
  bool Start(const std::string& work_dir);

  int port() const { return port_; }
  // The proxy's log so far: one "Request (file descriptor N): GET ..." line
  // per request it took.
  std::string Log() const;

 private:
  void Stop();

  std::string work_dir_;
  int port_ = 0;
  bool running_ = false;
};

}  // namespace tarvolen::testing

#endif  // TARVOLEN_TESTS_SUPPORT_TINYPROXY_SERVER_H_
