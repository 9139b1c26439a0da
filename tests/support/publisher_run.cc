/*
 * Runs the built publisher as a child process for the tests and makes archives it can be given.
 * Publish prepares arguments and environment, forks, and lets the child send its output to two
 * files, cap its memory and exec; the parent polls until it ends or runs out of time, then reads
 * both files back and removes them. Their names are fixed within the working directory, so two
 * runs at once need different directories. HandMadePayload builds plain archive bytes, which
 * WriteSealedArchive can then encrypt under a name and key of the caller's choice.
 */
#include "tests/support/publisher_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "archive/archive_format.h"
#include "archive/archive_name.h"
#include "archive/secure_file_writer.h"
#include "platform/files.h"
#include "tests/support/fakes.h"

extern char** environ;

namespace tarvolen::testing {

namespace fs = std::filesystem;

namespace {

// The environment of a run: the caller's, with the sanitizers told to end
// the run with kSanitizerExitCode and to keep within the memory limit.
std::vector<std::string> RunEnvironment() {
  const std::string limit = std::to_string(kPublishMemoryLimitMiB);
  const std::string ours = "exitcode=" + std::to_string(kSanitizerExitCode) +
                           ":hard_rss_limit_mb=" + limit;
  std::vector<std::string> variables;
  // UBSan gets only the exit code; the memory limit goes to the other two.
  std::string asan = ours, tsan = ours,
              ubsan = "exitcode=" + std::to_string(kSanitizerExitCode);
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text = *variable;
    // A match at position 0 is a match of the prefix, whose length (13, or 14 for UBSAN_OPTIONS=)
    // is then cut off. These three variables are held back from the copy and added once after the
    // loop, so that none appears twice.
    if (text.rfind("ASAN_OPTIONS=", 0) == 0) {
      // The caller's options come first because the sanitizers let a later setting override an
      // earlier one.
      asan = text.substr(13) + ":" + ours;
    } else if (text.rfind("TSAN_OPTIONS=", 0) == 0) {
      tsan = text.substr(13) + ":" + ours;
    } else if (text.rfind("UBSAN_OPTIONS=", 0) == 0) {
      ubsan = text.substr(14) + ":" + ubsan;
    } else {
      variables.push_back(text);
    }
  }
  variables.push_back("ASAN_OPTIONS=" + asan);
  variables.push_back("TSAN_OPTIONS=" + tsan);
  variables.push_back("UBSAN_OPTIONS=" + ubsan);
  return variables;
}

// Under AddressSanitizer or ThreadSanitizer, whose shadow memory cannot be
// mapped within an address-space limit, the sanitizer's own RSS limit
// stands in for it.
constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

}  // namespace

Outcome Publish(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {TARVOLEN_PUBLISH_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of `words`, which must not change from here until execve; the
  // same holds for envp and `variables`.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = RunEnvironment();
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const std::string out_path = fs::absolute("publish.out").string();
  const std::string err_path = fs::absolute("publish.err").string();
  Outcome run;
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Whether redirecting or execve fails, the caller sees exit code 127. _exit skips the exit
    // handlers and stdio buffers copied from the test process.
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    if (!kSanitized) {
      const rlim_t bytes = rlim_t{kPublishMemoryLimitMiB} * 1024 * 1024;
      const struct rlimit limit = {bytes, bytes};
      setrlimit(RLIMIT_AS, &limit);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (pid > 0) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::seconds(kPublishTimeLimitSeconds);
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child still runs.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        run.timed_out = true;
        kill(pid, SIGKILL);
        // SIGKILL cannot be caught, so this wait is short; it reaps the child and fills in
        // `status`.
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "tarvolen-publish "
                      << (words.size() > 1 ? words[1] : "")
                      << " did not end within " << kPublishTimeLimitSeconds
                      << " s";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // At most one of the two applies; the other field keeps its default.
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  }
  run.out = ReadFileOrDie(out_path);
  run.err = ReadFileOrDie(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return run;
}

std::string HandMadePayload(const std::vector<std::string>& names) {
  std::string payload(kArchiveMagic, kArchiveMagicSize);
  for (const std::string& name : names) {
    std::string field = name;
    // Pads a short name with zero bytes and cuts a long one, so that the fields after it stay in
    // place. An empty name gives the same bytes as the end mark.
    field.resize(kEntryNameSize, '\0');
    payload += field + "00000001raw x";
  }
  return payload + std::string(kEntryNameSize, '\0');
}

bool WriteSealedArchive(const std::string& site, const std::string& update,
                        const std::string& payload,
                        const std::string& packed_as) {
  // The file name comes from `update` and the key from `key_name`, so a differing `packed_as`
  // gives an archive its own update name does not open.
  const std::string key_name = packed_as.empty() ? update : packed_as;
  std::unique_ptr<Files> files = NewNativeFiles();
  SecureFileWriter writer(*files, ArchiveKey(key_name.c_str()).c_str());
  const std::string path = site + "/" + ArchiveLocalName(update.c_str());
  return writer.Open(path.c_str()) &&
         writer.Write(payload.data(), payload.size()) && writer.Finish();
}

}  // namespace tarvolen::testing
