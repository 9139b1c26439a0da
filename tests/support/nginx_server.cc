#include "tests/support/nginx_server.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/http_test_server.h"
#include "util/whole_file.h"

namespace tarvolen::testing {

namespace {

namespace fs = std::filesystem;

constexpr char kNginx[] = "/usr/sbin/nginx";
constexpr int kStartAttempts = 3;

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string Contents(const std::string& path) {
  std::string text;
  ReadWholeFile(path, &text);
  return text;
}

bool RunningAsRoot() {
#ifdef _WIN32
  return false;
#else
  return ::geteuid() == 0;
#endif
}

}  // namespace

NginxServer::~NginxServer() { Stop(); }

bool NginxServer::Installed() {
#ifdef _WIN32
  return false;
#else
  std::error_code error;
  return fs::exists(kNginx, error);
#endif
}

std::string NginxServer::Command() const {
  return std::string(kNginx) + " -p " + Quoted(work_dir_ + "/") + " -c " +
         Quoted(work_dir_ + "/nginx.conf") + " -e " +
         Quoted(work_dir_ + "/error.log");
}

bool NginxServer::Start(const std::string& work_dir, const std::string& root,
                        int port, const std::string& address) {
  if (!Installed()) return false;
  work_dir_ = work_dir;
  fs::create_directories(work_dir_);
  const std::string pid_file = work_dir_ + "/nginx.pid";
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    port_ = port != 0 ? port : UnusedLoopbackPort();
    // Run as root, nginx hands its temporary folders to its worker user;
    // inside a user namespace that maps only root, that must be root too.
    std::ofstream(work_dir_ + "/nginx.conf")
        << (RunningAsRoot() ? "user root root;\n" : "")
        << "daemon off;\n"
        << "master_process off;\n"
        << "worker_processes 1;\n"
        << "pid " << pid_file << ";\n"
        << "error_log " << work_dir_ << "/error.log;\n"
        << "events { worker_connections 64; }\n"
        << "http {\n"
        << "  access_log " << work_dir_ << "/access.log;\n"
        << "  client_body_temp_path " << work_dir_ << "/body;\n"
        << "  proxy_temp_path " << work_dir_ << "/proxy;\n"
        << "  fastcgi_temp_path " << work_dir_ << "/fastcgi;\n"
        << "  uwsgi_temp_path " << work_dir_ << "/uwsgi;\n"
        << "  scgi_temp_path " << work_dir_ << "/scgi;\n"
        << "  sendfile on;\n"
        << "  server {\n"
        << "    listen " << address << ":" << port_ << ";\n"
        << "    root " << root << ";\n"
        << "  }\n"
        << "}\n";
    std::ofstream(work_dir_ + "/error.log", std::ios::trunc);
    std::string command = Command() + " </dev/null >>" +
                          Quoted(work_dir_ + "/output.log") + " 2>&1 &";
    if (std::system(command.c_str()) != 0) return false;
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      std::error_code error;
      if (fs::exists(pid_file, error)) {
        running_ = true;
        return true;
      }
      if (ErrorLog().find("[emerg]") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (port != 0 ||
        ErrorLog().find("Address already in use") == std::string::npos) {
      break;
    }
  }
  return false;
}

void NginxServer::Stop() {
  if (!running_) return;
  running_ = false;
  std::string command = Command() + " -s stop >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return;
  const std::string pid_file = work_dir_ + "/nginx.pid";
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::error_code error;
  while (fs::exists(pid_file, error) &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string NginxServer::ErrorLog() const {
  return Contents(work_dir_ + "/error.log");
}

}  // namespace tarvolen::testing
