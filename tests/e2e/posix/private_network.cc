/*
 * Isolates the calling process by unsharing its namespaces, then sets them up from inside. The
 * steps depend on their order: the id maps give the process root in its user namespace, which the
 * mounts and the loopback change then rely on. The first step that reports failure ends the
 * sequence, and nothing already done is rolled back.
 */
#include "tests/e2e/posix/private_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tarvolen::testing {

namespace {

bool WriteProcFile(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY);
  if (fd < 0) return false;
  // A short write counts as failure, since the kernel takes an id map in a single write.
  bool ok = ::write(fd, text.data(), text.size()) ==
            static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

bool Fail(std::string* error, const std::string& what) {
  *error = what + ": " + std::strerror(errno);
  return false;
}

bool BringLoopbackUp(std::string* error) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return Fail(error, "socket");
  ifreq request;
  std::memset(&request, 0, sizeof(request));
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (ok) {
    // Adds to the flags just read, so the others keep their values.
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  ::close(fd);
  return ok || Fail(error, "bring lo up");
}

}  // namespace

bool EnterPrivateNetwork(const std::string& hosts, std::string* error) {
  // Read before unshare, because an unmapped id reads as the overflow id afterwards.
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0) {
    return Fail(error, "unshare");
  }
  // Without privilege, gid_map is writable only once setgroups is denied.
  WriteProcFile("/proc/self/setgroups", "deny");
  // For uid 1000 this writes "0 1000 1": one id, 0 inside, 1000 outside.
  if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    return Fail(error, "id maps");
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return Fail(error, "make mounts private");
  }
  std::string hosts_path = std::filesystem::temp_directory_path().string() +
                           "/tarvolen-hosts-" + std::to_string(::getpid());
  {
    // The inner scope closes the stream, flushing the text before the mount.
    std::ofstream out(hosts_path, std::ios::trunc);
    out << hosts;
  }
  if (::mount(hosts_path.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) !=
      0) {
    return Fail(error, "bind /etc/hosts");
  }
  ::unlink(hosts_path.c_str());  // the bind mount keeps the file alive
  return BringLoopbackUp(error);
}

}  // namespace tarvolen::testing
