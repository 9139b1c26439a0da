#include "tests/support/publisher_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "tests/support/fakes.h"

extern char** environ;

namespace tarvolen::testing {

namespace fs = std::filesystem;

Outcome Publish(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {TARVOLEN_PUBLISH_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string out_path = fs::absolute("publish.out").string();
  const std::string err_path = fs::absolute("publish.err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Outcome run;
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) ==
      0) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = ReadFileOrDie(out_path);
  run.err = ReadFileOrDie(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return run;
}

}  // namespace tarvolen::testing
