#ifndef TARVOLEN_TESTS_SUPPORT_NGINX_SERVER_H_
#define TARVOLEN_TESTS_SUPPORT_NGINX_SERVER_H_

#include <string>

namespace tarvolen::testing {

// A real nginx serving a folder on 127.0.0.1 at a free port, in the
// foreground of a process of its own, with its configuration (written by
// tests/support/nginx-conf), pid file, logs and temporary paths in a folder
// of the test's. Works as root and as the mapped root of a user namespace.
// Never available on Windows.
class NginxServer {
 public:
  NginxServer() = default;
  // Stops nginx if it runs and waits (a few seconds at most) for its end.
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // True when /usr/sbin/nginx exists on this platform.
  static bool Installed();

  // Starts nginx serving `root` with its own files in `work_dir` (both
  // absolute; `work_dir` is created), listening on `address`:`port`, where
  // port 0 picks a free one. False when it did not come up within ten
  // seconds on a quiet machine (WaitLimitMs); ErrorLog() then tells why.
  // `extra` is added to the server block (directives, each ending in ";").
  bool Start(const std::string& work_dir, const std::string& root, int port = 0,
             const std::string& address = "127.0.0.1",
             const std::string& extra = "");
  // Serves `root` with the server block of the file `block_file` as it
  // stands but for its root line; it listens where the block says. With
  // `beside_default_site`, Debian's default site (port 80, default_server,
  // an empty root) comes first, as on a Debian host that still has it.
  bool StartServerBlock(const std::string& work_dir, const std::string& root,
                        const std::string& block_file,
                        bool beside_default_site = false);

  // Runs the caching proxy of the file `cache_file` (the operator's
  // guide's: a proxy_cache_path line and a server block) as it stands but
  // for the cache's folder, which is in `work_dir`; it listens and passes
  // requests on where the file says.
  bool StartCacheConf(const std::string& work_dir,
                      const std::string& cache_file);

  // The access log so far.
  std::string AccessLog() const;

  int port() const { return port_; }
  std::string ErrorLog() const;

 private:
  void Stop();
  std::string Command() const;
  // Writes the configuration with nginx-conf and starts nginx; false when
  // it is not up within ten seconds on a quiet machine.
  bool Launch(const std::string& config_arguments);

  std::string work_dir_;
  int port_ = 0;
  bool running_ = false;
};

}  // namespace tarvolen::testing

#endif  // TARVOLEN_TESTS_SUPPORT_NGINX_SERVER_H_
