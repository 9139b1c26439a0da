/*
 * Runs tinyproxy for one test through the shell. Start writes the configuration, launches the
 * proxy in the background and polls its log until it takes connections; Stop finds it again by the
 * pid file in the same folder. `running_` tells Stop whether there is anything to end.
 */
#include "tests/support/tinyproxy_server.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/http_test_server.h"
#include "tests/support/wait_limit.h"
#include "util/whole_file.h"

namespace tarvolen::testing {

namespace {

namespace fs = std::filesystem;

constexpr char kTinyproxy[] = "/usr/bin/tinyproxy";

// `text` must hold no single quote, as none is escaped.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

TinyproxyServer::~TinyproxyServer() { Stop(); }

bool TinyproxyServer::Installed() {
#ifdef _WIN32
  return false;
#else
  std::error_code error;
  return fs::exists(kTinyproxy, error);
#endif
}

bool TinyproxyServer::Start(const std::string& work_dir) {
  if (!Installed()) return false;
  work_dir_ = work_dir;
  fs::create_directories(work_dir_);
  port_ = UnusedLoopbackPort();
  const std::string log = work_dir_ + "/tinyproxy.log";
  {
    // The block closes the file, and so flushes it, before the proxy reads it.
    std::ofstream config(work_dir_ + "/tinyproxy.conf", std::ios::trunc);
    config << "Port " << port_ << "\n"
           << "Listen 127.0.0.1\n"
           << "Timeout 60\n"
           << "MaxClients 20\n"
           << "LogLevel Info\n"
           << "LogFile \"" << log << "\"\n";
  }
  // Empties tinyproxy.log, so that a line left there by an earlier start does not end the wait
  // below.
  std::ofstream(log, std::ios::trunc);
  // With -d the proxy stays in the foreground of its process, so $! is the pid of the proxy
  // itself.
  const std::string command =
      std::string(kTinyproxy) + " -d -c " +
      Quoted(work_dir_ + "/tinyproxy.conf") + " </dev/null >>" +
      Quoted(work_dir_ + "/output.log") + " 2>&1 & echo $! >" +
      Quoted(work_dir_ + "/tinyproxy.pid");
  // The status is that of the shell's last command, the echo, and says nothing about the proxy;
  // hence the wait on the log.
  if (std::system(command.c_str()) != 0) return false;
  // Set before the wait, so that Stop also ends a proxy that was too slow.
  running_ = true;
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(WaitLimitMs(10000));
  while (std::chrono::steady_clock::now() < end) {
    if (Log().find("Accepting connections") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void TinyproxyServer::Stop() {
  if (!running_) return;
  running_ = false;
  std::string pid;
  ReadWholeFile(work_dir_ + "/tinyproxy.pid", &pid);
  // The newline echo wrote would split the command below.
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) {
    pid.pop_back();
  }
  if (pid.empty()) return;
  // The proxy is a child of the ended shell, not of this process, so waitpid cannot be used; kill
  // -0 probes up to 100 times, 0.05 s apart, about 5 s.
  const std::string command = "kill " + pid +
                              " 2>/dev/null; for i in $(seq 100); do kill -0 " +
                              pid + " 2>/dev/null || break; sleep 0.05; done";
  (void)std::system(command.c_str());
}

std::string TinyproxyServer::Log() const {
  std::string text;
  ReadWholeFile(work_dir_ + "/tinyproxy.log", &text);
  std::string output;
  ReadWholeFile(work_dir_ + "/output.log", &output);
  return text + output;
}

}  // namespace tarvolen::testing
