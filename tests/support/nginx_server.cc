/*
 * Drives an nginx process through shell commands. The start methods set the work folder and build
 * arguments for the configuration writer; Launch runs that writer, starts nginx in the background
 * and watches for its pid file or an emergency message in the logs. Stop sends the stop signal
 * through the same command line and waits for the pid file to go. The work folder ties these steps
 * together, so it must stay in place while nginx runs.
 */
#include "tests/support/nginx_server.h"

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

constexpr char kNginx[] = "/usr/sbin/nginx";
constexpr int kStartAttempts = 3;

// Keeps blanks and shell characters in a path from being interpreted; the text itself must hold no
// single quote.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string Contents(const std::string& path) {
  std::string text;
  ReadWholeFile(path, &text);
  return text;
}

}  // namespace

NginxServer::~NginxServer() { Stop(); }

bool NginxServer::Installed() {
#ifdef _WIN32
  return false;
#else
  // With an error code, exists reports a failed check as false instead of throwing.
  std::error_code error;
  return fs::exists(kNginx, error);
#endif
}

std::string NginxServer::Command() const {
  // Launch and Stop share these options, because the stop command finds the running process
  // through the pid file its configuration names.
  return std::string(kNginx) + " -p " + Quoted(work_dir_ + "/") + " -c " +
         Quoted(work_dir_ + "/nginx.conf") + " -e " +
         Quoted(work_dir_ + "/error.log");
}

bool NginxServer::Launch(const std::string& config_arguments) {
  const std::string pid_file = work_dir_ + "/nginx.pid";
  std::string write = std::string(TARVOLEN_NGINX_CONF) + " " +
                      Quoted(work_dir_) + " " + config_arguments;
  if (std::system(write.c_str()) != 0) return false;
  std::ofstream(work_dir_ + "/error.log", std::ios::trunc);
  std::string command = Command() + " </dev/null >>" +
                        Quoted(work_dir_ + "/output.log") + " 2>&1 &";
  // The trailing "&" makes the shell return at once, so a result of 0 says nothing about nginx
  // itself; the loop below finds that out.
  if (std::system(command.c_str()) != 0) return false;
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(WaitLimitMs(10000));
  while (std::chrono::steady_clock::now() < end) {
    std::error_code error;
    if (fs::exists(pid_file, error)) {
      running_ = true;
      return true;
    }
    if (ErrorLog().find("[emerg]") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool NginxServer::Start(const std::string& work_dir, const std::string& root,
                        int port, const std::string& address,
                        const std::string& extra) {
  if (!Installed()) return false;
  work_dir_ = work_dir;
  fs::create_directories(work_dir_);
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    // A free port is picked anew on each attempt, since another process can take it before nginx
    // binds it. A port the caller fixed is tried once.
    port_ = port != 0 ? port : UnusedLoopbackPort();
    std::string arguments =
        Quoted(address + ":" + std::to_string(port_)) + " " + Quoted(root);
    if (!extra.empty()) arguments += " --extra " + Quoted(extra);
    if (Launch(arguments)) return true;
    if (port != 0 ||
        ErrorLog().find("Address already in use") == std::string::npos) {
      break;
    }
  }
  return false;
}

bool NginxServer::StartServerBlock(const std::string& work_dir,
                                   const std::string& root,
                                   const std::string& block_file,
                                   bool beside_default_site) {
  if (!Installed()) return false;
  work_dir_ = work_dir;
  fs::create_directories(work_dir_);
  // The "-" stands where Start passes an address, as the block brings its own. port_ is not set
  // here, so port() does not tell where nginx listens.
  return Launch("- " + Quoted(root) + " --server-block " + Quoted(block_file) +
                (beside_default_site ? " --beside-default-site" : ""));
}

bool NginxServer::StartCacheConf(const std::string& work_dir,
                                 const std::string& cache_file) {
  if (!Installed()) return false;
  work_dir_ = work_dir;
  fs::create_directories(work_dir_);
  return Launch("- - --cache-conf " + Quoted(cache_file));
}

void NginxServer::Stop() {
  // Only a successful Launch sets the flag, so stopping after a failed start, or twice, does
  // nothing.
  if (!running_) return;
  running_ = false;
  std::string command = Command() + " -s stop >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return;
  const std::string pid_file = work_dir_ + "/nginx.pid";
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(WaitLimitMs(5000));
  std::error_code error;
  // The stop command only signals nginx, which removes its pid file as it exits. Waiting for that
  // lets the test remove the folder afterwards.
  while (fs::exists(pid_file, error) &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string NginxServer::ErrorLog() const {
  // The second file holds what nginx printed to its standard output and error streams, such as
  // complaints made before its log was open.
  return Contents(work_dir_ + "/error.log") +
         Contents(work_dir_ + "/output.log");
}

std::string NginxServer::AccessLog() const {
  return Contents(work_dir_ + "/access.log");
}

}  // namespace tarvolen::testing
