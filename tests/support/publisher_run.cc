/*
 * Runs the publisher binary as a child process and builds archives by hand for tests to feed it.
 * Publish sends the child's output to two files and reads them back after its end. HandMadePayload
 * makes the plain bytes that WriteSealedArchive can then encrypt into a site folder.
 */
#include "tests/support/publisher_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>

#include "archive/archive_format.h"
#include "archive/archive_name.h"
#include "archive/secure_file_writer.h"
#include "platform/files.h"
#include "tests/support/fakes.h"

extern char** environ;

namespace tarvolen::testing {

namespace fs = std::filesystem;

Outcome Publish(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {TARVOLEN_PUBLISH_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into `words`, which must not change or go away before the spawn; the null
  // after them ends the list.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The names are fixed, so two runs at once in one working directory would overwrite each other's
  // output.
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
  // posix_spawn returns an error number rather than setting errno. After a failed spawn, or a
  // child ended by a signal, `exit_code` keeps its -1.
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

std::string HandMadePayload(const std::vector<std::string>& names) {
  std::string payload(kArchiveMagic, kArchiveMagicSize);
  for (const std::string& name : names) {
    std::string field = name;
    // Pads a short name with zero bytes to the fixed field width, and cuts a longer one to it.
    field.resize(kEntryNameSize, '\0');
    payload += field + "00000001raw x";
  }
  // A name field of nothing but zero bytes is the end mark.
  return payload + std::string(kEntryNameSize, '\0');
}

bool WriteSealedArchive(const std::string& site, const std::string& update,
                        const std::string& payload,
                        const std::string& packed_as) {
  // The file name comes from `update` but the key from `packed_as`, so a test can put one update's
  // archive in the place of another's.
  const std::string key_name = packed_as.empty() ? update : packed_as;
  std::unique_ptr<Files> files = NewNativeFiles();
  SecureFileWriter writer(*files, ArchiveKey(key_name.c_str()).c_str());
  const std::string path = site + "/" + ArchiveLocalName(update.c_str());
  return writer.Open(path.c_str()) &&
         writer.Write(payload.data(), payload.size()) && writer.Finish();
}

}  // namespace tarvolen::testing
