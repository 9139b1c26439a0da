#ifndef TARVOLEN_FUZZ_FUZZ_WORLD_H_
#define TARVOLEN_FUZZ_FUZZ_WORLD_H_

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/platform.h"
#include "report/log.h"
#include "report/reporter.h"

namespace tarvolen::fuzz {

// Thrown where the launcher would halt its worker or end the process, so
// one fuzzing process walks every fatal path.
struct Stopped : std::runtime_error {
  Stopped() : std::runtime_error("stopped") {}
};

// The folder every target works in: made fresh under the temporary folder
// at the first call and made the working directory. Absolute, without a
// trailing "/".
const std::string& ScratchFolder();

// Removes everything in the scratch folder (the folder itself stays).
void EmptyScratchFolder();

// For the publisher's commands: at the first call makes the scratch folder
// the working directory and sends stdout, where they print their reports,
// to /dev/null; later calls do nothing.
void QuietInScratchFolder();

// Aborts the process (a finding) unless `code` is 0 or 1, a command's exit
// for done and for problems found; then flushes stdout.
void ExpectDoneOrProblems(int code);

// The real files of the platform, fenced in: a path that would lead outside
// the scratch folder aborts the process (a finding), and deletions are only
// counted, so a fuzzed command file never removes anything.
class FencedFiles final : public Files {
 public:
  std::unique_ptr<File> Open(const char* path, const char* mode) override;
  bool Delete(const char* path) override;
  bool Move(const char* from, const char* to) override;
  bool Exists(const char* path) override;
  bool Stat(const char* path, FileStamp* stamp) override;
  std::unique_ptr<File> CreateInGameFolder(
      const char* path, const CreateOptions& options) override;
  bool DeleteInGameFolder(const char* path) override;
  std::unique_ptr<File> OpenOwn(const char* name, const char* mode) override;
  bool DeleteOwn(const char* name) override;
  bool MakeOwnTemporary(std::string* name) override;
  int RemoveReplacementLeftovers() override;

  int deletions = 0;

 private:
  std::unique_ptr<Files> native_ = NewNativeFiles();
};

// Reporting that shows nothing and throws Stopped on a fatal stop, a fatal
// notice or a launch's exit; no main log is written.
struct FuzzWorld {
  FuzzWorld();

  FencedFiles files;
  std::unique_ptr<Clock> clock;
  std::unique_ptr<View> view;
  std::unique_ptr<Halt> halt;
  std::unique_ptr<Process> process;
  Log log;
  Reporter reporter;
};

}  // namespace tarvolen::fuzz

#endif  // TARVOLEN_FUZZ_FUZZ_WORLD_H_
