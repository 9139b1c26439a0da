// What an outage of the one archive mirror costs: the launcher (batch front
// end) runs in an empty game folder with the command file served by nginx on
// port 80, while the mirror of its one update answers 503 for the outage and
// then serves the archive (or, with --down, is never there and the launcher
// is cancelled when the outage ends). Prints the archive requests, the log
// and standard error sizes, and the launcher's CPU time from wait4.
//
//   tarvolen_outage_bench [--seconds N] [--down] [--launcher PATH]
//                         [--publisher PATH]
//
// Runs inside a private network namespace whose hosts file sends the
// built-in web hosts and mirror1.test to loopback (bench/outage_bench.sh).

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_name.h"
#include "commands/platform_keywords.h"
#include "tests/support/fakes.h"
#include "tests/support/http_test_server.h"
#include "tests/support/nginx_server.h"

namespace tarvolen {
namespace {

namespace fs = std::filesystem;
using testing::FileReply;
using testing::HttpTestServer;
using testing::ReadFileOrDie;
using testing::WriteFileOrDie;

// Main turns these settings into a site, a mirror and a game folder under one temporary root, then
// hands them to RunLauncher, which starts the launcher as a child, polls it and returns an
// Outcome. The figures printed come from that Outcome, from the log and error files the child
// leaves behind and from the mirror's request count. The servers must be up and the command file
// written before the child starts, and the files are read only after it has been reaped.
struct Options {
  int seconds = 30;
  bool down = false;
  std::string launcher = TARVOLEN_LAUNCHER_PATH;
  std::string publisher = TARVOLEN_PUBLISH_PATH;
};

// The result of one child run. cancelled means that the deadline passed and SIGTERM was sent, not
// that the signal ended the child.
struct Outcome {
  double wall_seconds = 0;
  double cpu_seconds = 0;
  int exit_code = -1;
  bool cancelled = false;
};

// An option that takes a value but stands last falls through to the refusal. atoi gives 0 for text
// that is no number, so "--seconds abc" is refused by the final check.
bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--down") {
      options->down = true;
    } else if (arg == "--seconds" && i + 1 < argc) {
      options->seconds = std::atoi(argv[++i]);
    } else if (arg == "--launcher" && i + 1 < argc) {
      options->launcher = argv[++i];
    } else if (arg == "--publisher" && i + 1 < argc) {
      options->publisher = argv[++i];
    } else {
      return false;
    }
  }
  return options->seconds > 0;
}

// Counts occurrences that do not overlap, going on after the end of each match. The part must not
// be empty, or the search would never advance.
int CountLines(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// Runs the launcher in `folder` with standard error to `errors`; cancels it
// (SIGTERM) once `cancel_after_s` have passed.
Outcome RunLauncher(const Options& options, const std::string& folder,
                    const std::string& errors, int cancel_after_s) {
  // Set before the fork so that the child inherits it through execl.
  setenv("TARVOLEN_UI", "batch", 1);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // The later paths are resolved from the new folder, and execl does not search PATH, so a
    // relative launcher path is looked up from the game folder.
    if (chdir(folder.c_str()) != 0) _exit(126);
    int out = open("/dev/null", O_WRONLY);
    int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execl(options.launcher.c_str(), options.launcher.c_str(),
          static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit ends the child without running the exit handlers or
    // flushing the stdio buffers it copied from the parent.
    _exit(127);
  }
  Outcome outcome;
  int status = 0;
  rusage usage{};
  const auto deadline = start + std::chrono::seconds(cancel_after_s);
  for (;;) {
    // WNOHANG gives 0 while the child runs, which keeps the deadline check below alive. The usage
    // is taken from the call that reaps the child.
    pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    // The flag limits this to one signal; the loop then goes on until the child has really ended.
    if (std::chrono::steady_clock::now() >= deadline && !outcome.cancelled) {
      kill(pid, SIGTERM);
      outcome.cancelled = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  outcome.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  outcome.cpu_seconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
                        usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
  // Follows the shell's convention for a death by signal: SIGTERM, 15, gives 143.
  outcome.exit_code =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

int Main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: %s [--seconds N] [--down] [--launcher PATH] "
                 "[--publisher PATH]\n",
                 argv[0]);
    return 64;
  }
  // mkdtemp replaces the X's in place, so this has to be a writable array.
  char pattern[] = "/tmp/tarvolen-outage.XXXXXX";
  const std::string root = mkdtemp(pattern);
  const std::string site = root + "/site", game = root + "/game",
                    source = root + "/source";
  for (const std::string& dir : {site, game, source}) fs::create_directory(dir);

  WriteFileOrDie(source + "/readme.txt", "served after the outage\n");
  const std::string pack = options.publisher + " pack --name core --out " +
                           root + " --base " + source + " " + source +
                           "/readme.txt >/dev/null";
  if (std::system(pack.c_str()) != 0) {
    std::fprintf(stderr, "publishing failed: %s\n", pack.c_str());
    return 1;
  }
  // The name must match the file that the pack command left in the root, as it is both read from
  // there and used as the mirror's URL path.
  const std::string archive = ArchiveLocalName("core");
  // Gives the "run client" line of the command file a harmless program that exits at once.
  fs::copy_file("/bin/true", game + "/client");

  HttpTestServer mirror;
  int port = mirror.port();
  if (options.down) {
    port = testing::UnusedLoopbackPort();
  } else {
    testing::Reply reply = FileReply(ReadFileOrDie(root + "/" + archive));
    reply.fail_for_ms = options.seconds * 1000;
    mirror.Serve("/" + archive, reply);
  }
  PlatformKeywords keywords(NativePlatformNames());
  // Written only now because the mirror's port is not known earlier.
  WriteFileOrDie(site + "/tarvolen.lc",
                 "server mirror1.test:" + std::to_string(port) + "\n" +
                     keywords.PlatformKeyword("update") +
                     " core\nrun client\n");
  testing::NginxServer nginx;
  if (!nginx.Start(root + "/nginx", site, 80, "0.0.0.0")) {
    std::fprintf(stderr, "nginx: %s\n", nginx.ErrorLog().c_str());
    return 1;
  }

  // With the mirror down, the outage length is the whole run. Otherwise the launcher gets 120
  // seconds more to notice the recovery and finish: 30 seconds of outage allow 150 in all.
  const int cancel_after =
      options.down ? options.seconds : options.seconds + 120;
  Outcome outcome =
      RunLauncher(options, game, root + "/errors.txt", cancel_after);
  const std::string log = ReadFileOrDie(game + "/tessary.bug");
  const std::string errors = ReadFileOrDie(root + "/errors.txt");
  // Completion is judged by the log and not by the exit code; below it also takes precedence over
  // cancelled.
  const bool completed = log.find("Downloads Complete") != std::string::npos;

  std::printf("outage            %d s (%s)\n", options.seconds,
              options.down ? "nothing listens" : "503, then the archive");
  std::printf("launcher          %s\n", options.launcher.c_str());
  std::printf("wall time         %.1f s, %s, exit code %d\n",
              outcome.wall_seconds,
              completed           ? "update completed"
              : outcome.cancelled ? "cancelled"
                                  : "ended",
              outcome.exit_code);
  std::printf("CPU time          %.3f s (user + system)\n",
              outcome.cpu_seconds);
  if (!options.down) {
    std::printf("archive requests  %d\n", mirror.RequestCount("/" + archive));
  }
  std::printf("retrying lines    %d\n", CountLines(log, "retrying...\n"));
  std::printf("log               %zu bytes\n", log.size());
  std::printf("standard error    %zu bytes\n", errors.size());
  fs::remove_all(root);
  return 0;
}

}  // namespace
}  // namespace tarvolen

int main(int argc, char** argv) { return tarvolen::Main(argc, argv); }
