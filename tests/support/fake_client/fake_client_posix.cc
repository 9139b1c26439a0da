// A stand-in game client for tests: records how it was started in the
// working folder and exits at once. Launch N (from 1) writes launch-N.args
// (every argv entry followed by a NUL byte) and then launch-N.nice (its
// scheduling priority).

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int CreateNew(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
}

}  // namespace

int main(int argc, char** argv) {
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
    errno = 0;
    int priority = ::getpriority(PRIO_PROCESS, 0);
    // The priority comes last and whole (renamed into place), so a test
    // that sees it can read both files.
    std::string partial = base + ".nice.partial";
    FILE* nice = std::fopen(partial.c_str(), "w");
    if (nice == nullptr) return 3;
    std::fprintf(nice, "%d\n", priority);
    if (std::fclose(nice) != 0) return 3;
    return std::rename(partial.c_str(), (base + ".nice").c_str()) == 0 ? 0 : 3;
  }
  return 3;
}
