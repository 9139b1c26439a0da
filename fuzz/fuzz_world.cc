/*
 * Gives fuzz targets a launcher environment confined to one throwaway folder. ScratchFolder
 * creates that folder on first use and makes it the working directory, which relative paths rely
 * on from then on. FencedFiles checks each path it is given with CheckInside, then forwards the
 * call to the native layer or, for deletions, merely counts it. The view swallows output, while
 * halts and exits throw Stopped for the target to catch.
 */
#include "fuzz/fuzz_world.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tarvolen::fuzz {

namespace {

namespace fs = std::filesystem;

class QuietView final : public View {
 public:
  void SetText(int, const char*) override {}
  void SetProgressPosition(int) override {}
  void ShowMessageBox(const char*, const char*) override {}
};

class ThrowingHalt final : public Halt {
 public:
  [[noreturn]] void Forever() override { throw Stopped(); }
};

// Launch reports success without starting anything, so the caller goes on to its exit path, which
// throws.
class ThrowingProcess final : public Process {
 public:
  bool Launch(const std::string&) override { return true; }
  std::string ExecutableName() override { return "tarvolen-launcher"; }
  [[noreturn]] void ExitAtOnce(int) override { throw Stopped(); }
  [[noreturn]] void ExitNormally(int) override { throw Stopped(); }
};

// The path as the POSIX layer would use it: both separators are "/".
std::string NativePath(const char* path) {
  std::string native = path;
  // On POSIX a backslash is an ordinary name character, so without this "..\x" would count as one
  // file name and slip past the ".." handling.
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

// Aborts unless `path` stays inside the scratch folder.
void CheckInside(const char* path) {
  std::string native = NativePath(path);
  // Normalizing works on the text alone, so the file need not exist. With root /tmp/f, "a/../../x"
  // becomes /tmp/x and is refused.
  fs::path full = fs::path(native).is_absolute()
                      ? fs::path(native)
                      : fs::path(ScratchFolder()) / native;
  std::string resolved = full.lexically_normal().string();
  const std::string& root = ScratchFolder();
  // The added "/" keeps a sibling such as /tmp/f2 from matching the root /tmp/f.
  if (resolved != root && resolved.rfind(root + "/", 0) != 0) {
    std::fprintf(stderr, "file access outside the scratch folder: %s\n", path);
    std::abort();
  }
}

void RemoveScratchFolder() {
  // Exit handlers must not throw, hence the error codes. The process leaves the folder before
  // deleting it.
  std::error_code ignored;
  fs::current_path(fs::temp_directory_path(), ignored);
  fs::remove_all(ScratchFolder(), ignored);
}

}  // namespace

const std::string& ScratchFolder() {
  // Never destroyed: the exit handler that removes the folder needs it.
  static const std::string& folder = *new std::string([] {
    std::string pattern =
        (fs::temp_directory_path() / "tarvolen-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    // mkdtemp has filled in the name in place. Symlinks are resolved so that absolute paths built
    // from the working directory still begin with this root.
    std::string made = fs::canonical(pattern).string();
    if (::chdir(made.c_str()) != 0) std::abort();
    std::atexit(RemoveScratchFolder);
    return made;
  }());
  return folder;
}

void QuietInScratchFolder() {
  static const bool quiet = [] {
    ScratchFolder();  // the working directory from here on
    return std::freopen("/dev/null", "w", stdout) != nullptr;
  }();
  (void)quiet;
}

void ExpectDoneOrProblems(int code) {
  if (code != 0 && code != 1) std::abort();
  std::fflush(stdout);
}

// Deletes directly rather than through FencedFiles, so files really go and the deletion count
// stays unchanged.
void EmptyScratchFolder() {
  for (const auto& entry : fs::directory_iterator(ScratchFolder())) {
    fs::remove_all(entry.path());
  }
}

std::unique_ptr<File> FencedFiles::Open(const char* path, const char* mode) {
  CheckInside(path);
  return native_->Open(path, mode);
}

// Returning false agrees with the file still being there.
bool FencedFiles::Delete(const char* path) {
  CheckInside(path);
  ++deletions;
  return false;
}

bool FencedFiles::Move(const char* from, const char* to) {
  CheckInside(from);
  CheckInside(to);
  return native_->Move(from, to);
}

bool FencedFiles::Exists(const char* path) {
  CheckInside(path);
  return native_->Exists(path);
}

bool FencedFiles::Stat(const char* path, FileStamp* stamp) {
  CheckInside(path);
  return native_->Stat(path, stamp);
}

std::unique_ptr<File> FencedFiles::CreateInGameFolder(
    const char* path, const CreateOptions& options) {
  CheckInside(path);
  return native_->CreateInGameFolder(path, options);
}

bool FencedFiles::DeleteInGameFolder(const char* path) {
  CheckInside(path);
  ++deletions;
  return false;
}

std::unique_ptr<File> FencedFiles::OpenOwn(const char* name, const char* mode) {
  CheckInside(name);
  return native_->OpenOwn(name, mode);
}

bool FencedFiles::DeleteOwn(const char* name) {
  CheckInside(name);
  ++deletions;
  return false;
}

bool FencedFiles::MakeOwnTemporary(std::string* name) {
  return native_->MakeOwnTemporary(name);
}

// Counts the call as one deletion, and returns 0 because nothing was removed.
int FencedFiles::RemoveReplacementLeftovers() {
  ++deletions;
  return 0;
}

// The reporter takes the log, view, halt and process, so those members must stay declared before
// it, and files before log.
FuzzWorld::FuzzWorld()
    : clock(NewNativeClock()),
      view(std::make_unique<QuietView>()),
      halt(std::make_unique<ThrowingHalt>()),
      process(std::make_unique<ThrowingProcess>()),
      log(files),
      reporter(log, *view, *halt, *process) {
  ScratchFolder();
}

}  // namespace tarvolen::fuzz
