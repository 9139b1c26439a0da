// A stand-in game client for tests: records how it was started in the
// working folder and exits at once. Launch N (from 1) writes launch-N.args
// (every argv entry followed by a NUL byte), launch-N.fds (the descriptors
// it was started with, ascending, one line: "0 1 2\n") and then
// launch-N.nice (its scheduling priority). While a file "client.hold" stands
// in the working folder (two minutes at most) it then keeps running, as a
// game does, and writes launch-N.done when it ends.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

int CreateNew(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
}

// The descriptors open now, less the one that lists them.
std::string OpenDescriptors() {
  std::set<int> open;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return "(no /proc/self/fd)\n";
  while (dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] != '.') open.insert(std::atoi(entry->d_name));
  }
  open.erase(::dirfd(folder));
  ::closedir(folder);
  std::string list;
  for (int fd : open) {
    if (!list.empty()) list += ' ';
    list += std::to_string(fd);
  }
  return list + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::string descriptors = OpenDescriptors();
  for (int n = 1; n < 1000; ++n) {
    std::string base = "launch-" + std::to_string(n);
    int fd = CreateNew(base + ".args");
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return 3;
    }
    for (int i = 0; i < argc; ++i) {
      if (::write(fd, argv[i], std::strlen(argv[i]) + 1) < 0) return 3;
    }
    ::close(fd);
    FILE* fds = std::fopen((base + ".fds").c_str(), "w");
    if (fds == nullptr || std::fputs(descriptors.c_str(), fds) < 0 ||
        std::fclose(fds) != 0) {
      return 3;
    }
    errno = 0;
    int priority = ::getpriority(PRIO_PROCESS, 0);
    // The priority comes last and whole (renamed into place), so a test
    // that sees it can read both files.
    std::string partial = base + ".nice.partial";
    FILE* nice = std::fopen(partial.c_str(), "w");
    if (nice == nullptr) return 3;
    std::fprintf(nice, "%d\n", priority);
    if (std::fclose(nice) != 0) return 3;
    if (std::rename(partial.c_str(), (base + ".nice").c_str()) != 0) return 3;
    if (::access("client.hold", F_OK) != 0) return 0;
    for (int tenths = 0; tenths < 1200 && ::access("client.hold", F_OK) == 0;
         ++tenths) {
      ::usleep(100000);
    }
    int done = CreateNew(base + ".done");
    return done >= 0 && ::close(done) == 0 ? 0 : 3;
  }
  return 3;
}
