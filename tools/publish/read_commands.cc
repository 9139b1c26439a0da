// tarvolen-publish list, verify and extract: reading archives back with the
// launcher's own reader.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive_format.h"
#include "archive/archive_reader.h"
#include "archive/checksum.h"
#include "platform/files.h"
#include "publish/commands.h"
#include "publish/options.h"
#include "publish/regular_file.h"
#include "publish/tool_reporting.h"
#include "util/own_files.h"

namespace tarvolen::publish {

namespace fs = std::filesystem;

namespace {

constexpr char kListUsage[] =
    "usage: tarvolen-publish list --name UPDATE ARCHIVE\n"
    "\n"
    "Checks the archive's checksum, decrypts it with the update name UPDATE\n"
    "and lists its entries: method, stored size, unpacked size and name.\n"
    "Every entry is unpacked on the way, so a listing also checks the data.\n";

constexpr char kVerifyUsage[] =
    "usage: tarvolen-publish verify ARCHIVE...\n"
    "\n"
    "Checks that each archive's checksum header matches the rest of the\n"
    "file, as the launcher does after a download. Needs no update name.\n";

constexpr char kExtractUsage[] =
    "usage: tarvolen-publish extract --name UPDATE [-C DIR] ARCHIVE\n"
    "\n"
    "Writes the archive's entries below DIR (default: the current folder),\n"
    "as the launcher writes them below the game folder, creating folders as\n"
    "needed. Names the launcher refuses (absolute, with a \"..\" part, a\n"
    "Windows device name, a part ending in \".\" or \" \", a byte outside\n"
    "printable ASCII, a \":\", one of the launcher's own files) are refused\n"
    "as the launcher refuses them, and so is a name whose folders lead\n"
    "through a symbolic link below DIR; a link at the name itself is\n"
    "replaced by the entry's file, never written through.\n";

// Lists each entry once it has been read whole.
class ListingReader final : public ArchiveReader {
 public:
  using ArchiveReader::ArchiveReader;

  // Keeps the name until WriteEntry, which is handed only the bytes and their count. The
  // std::string copy does not depend on how long the reader keeps its own buffer.
  void BeginEntry(const char* name) override { name_ = name; }
  void WriteEntry(const unsigned char*, int count) override {
    // Drops one trailing space at most, so a method held as "abc " prints as "abc". The copy
    // leaves the reader's header untouched.
    std::string method = entry_header().method;
    if (!method.empty() && method.back() == ' ') method.pop_back();
    // The widths 6, 10 and 10 repeat those of the heading that RunList prints; change both
    // together or the columns drift apart. The unpacked size is the count of bytes handed over,
    // not a header field.
    std::printf("%-6s %10u %10d  %s\n", method.c_str(),
                entry_header().stored_size, count, name_.c_str());
    ++entries;
  }
  // Nothing is left to do here, since the row was printed and counted in WriteEntry.
  void EndEntry() override {}

  int entries = 0;

 private:
  std::string name_;
};

// The launcher's extractor, making the folders an entry needs (never
// through a link, as the launcher never writes through one).
class TreeExtractor final : public ArchiveExtractor {
 public:
  // Differs from the base extractor only in its fixed make_folders option and in the count kept by
  // WriteEntry.
  TreeExtractor(Files& files, Reporter& reporter, const char* archive_path,
                const char* update_name, const OwnFiles& own_files)
      : ArchiveExtractor(files, reporter, archive_path, update_name,
                         own_files, CreateOptions{.make_folders = true}) {}

  void WriteEntry(const unsigned char* bytes, int count) override {
    // Counted before the base class writes, so the number covers entries handed over for writing.
    // RunExtract prints it only when the whole extraction succeeded.
    ++entries;
    ArchiveExtractor::WriteEntry(bytes, count);
  }

  int entries = 0;
};

// Why the file at `path` is no archive to read before a byte of it is read:
// nothing or no regular file stands there, or it is too large for any
// launcher. Empty when it may be one.
std::string ArchiveFileProblem(Files& files, const std::string& path) {
  FileStamp stamp;
  if (!files.Stat(path.c_str(), &stamp)) {
    const std::string kind = NotRegularFile(path);
    const bool missing = kind == path + " is missing";
    return kind.empty() || missing ? "cannot open " + path : kind;
  }
  if (stamp.size >= kArchiveFileSizeLimit) {
    return path + " is " + std::to_string(stamp.size) +
           " bytes; launchers read no archive of " +
           std::to_string(kArchiveFileSizeLimit) + " bytes or more";
  }
  return "";
}

// Parses the options of list and extract and checks the archive's checksum;
// returns -1 when the command may go on, else its exit code.
int Prepare(const char* command, const char* usage,
            const std::vector<std::string>& arguments,
            const std::set<std::string>& with_value, Files& files,
            Options* options) {
  std::string error;
  if (!ParseOptions(arguments, with_value, options, &error)) {
    return UsageError(command, error);
  }
  if (options->help) return Help(usage);
  const std::string* name = options->Find("--name");
  if (name == nullptr) return UsageError(command, "--name is missing");
  if (name->empty()) return UsageError(command, "the update name is empty");
  if (options->operands.size() != 1) {
    return UsageError(command, "give exactly one ARCHIVE");
  }
  const std::string& archive = options->operands[0];
  const std::string problem = ArchiveFileProblem(files, archive);
  if (!problem.empty()) return Fail(command, problem);
  if (!VerifyChecksumFile(files, archive.c_str())) {
    return Fail(command, archive +
                             ": the checksum does not match; the file "
                             "is damaged or not an archive");
  }
  return -1;
}

int ReaderFailure(const char* command, const std::string& archive,
                  const char* failure) {
  std::string message = archive + ": " + failure;
  // The checksum has already matched when a reader runs, which makes a wrong name the likely
  // cause. The hint hangs on the reader's exact text: if that wording changes, the hint silently
  // disappears.
  if (std::strcmp(failure, "Bad File ID") == 0) {
    message += " (is the update name right?)";
  }
  return Fail(command, message);
}

}  // namespace

int RunList(const std::vector<std::string>& arguments) {
  std::unique_ptr<Files> files = NewNativeFiles();
  Options options;
  int code =
      Prepare("list", kListUsage, arguments, {"--name"}, *files, &options);
  if (code >= 0) return code;
  const std::string& archive = options.operands[0];
  ToolReporting reporting(*files, "list");
  std::printf("%-6s %10s %10s  %s\n", "method", "stored", "unpacked", "name");
  ListingReader reader(*files, reporting.reporter(), archive.c_str(),
                       options.Find("--name")->c_str());
  // A null result means success. Rows are printed while the archive is being read, so a failure
  // part of the way through can follow rows already on the output.
  const char* failure = reader.ExtractArchive();
  if (failure != nullptr) return ReaderFailure("list", archive, failure);
  std::printf("%d entries\n", reader.entries);
  return 0;
}

int RunVerify(const std::vector<std::string>& arguments) {
  Options options;
  std::string error;
  if (!ParseOptions(arguments, {}, &options, &error)) {
    return UsageError("verify", error);
  }
  if (options.help) return Help(kVerifyUsage);
  if (options.operands.empty()) return UsageError("verify", "no ARCHIVE given");
  std::unique_ptr<Files> files = NewNativeFiles();
  int result = 0;
  for (const std::string& archive : options.operands) {
    const std::string problem = ArchiveFileProblem(*files, archive);
    if (!problem.empty()) {
      result = Fail("verify", problem);
    } else if (!VerifyChecksumFile(*files, archive.c_str())) {
      result = Fail("verify", archive + ": the checksum does not match");
    } else {
      std::printf("%s: OK\n", archive.c_str());
    }
  }
  return result;
}

int RunExtract(const std::vector<std::string>& arguments) {
  std::unique_ptr<Files> files = NewNativeFiles();
  Options options;
  int code = Prepare("extract", kExtractUsage, arguments, {"--name", "-C"},
                     *files, &options);
  if (code >= 0) return code;
  const std::string& archive = options.operands[0];
  std::error_code error;
  // Must be resolved before the folder changes below. Started in /work with "-C out a.bin", this
  // gives /work/a.bin; resolved later, it would name /work/out/a.bin.
  const fs::path archive_path = fs::absolute(archive, error);
  const std::string* folder = options.Find("-C");
  if (folder != nullptr) {
    fs::create_directories(*folder, error);
    // Entering DIR is what directs the output there, as the extractor is given no target folder.
    // The call overwrites the error of create_directories, but a folder that could not be made
    // cannot be entered either, so the one test below covers both.
    fs::current_path(*folder, error);
    if (error) {
      return Fail("extract",
                  "cannot enter " + *folder + ": " + error.message());
    }
  }
  ToolReporting reporting(*files, "extract");
  OwnFiles own_files = ShippedOwnFiles();
  // Adds the archive's bare file name to the names an entry may not take, so /work/a.bin
  // contributes "a.bin".
  own_files.archive = archive_path.filename().string();
  TreeExtractor extractor(*files, reporting.reporter(),
                          archive_path.string().c_str(),
                          options.Find("--name")->c_str(), own_files);
  const char* failure = extractor.ExtractArchive();
  // Reports the path as the user typed it, not the absolute form used for reading.
  if (failure != nullptr) return ReaderFailure("extract", archive, failure);
  std::printf("%d entries extracted into %s\n", extractor.entries,
              folder != nullptr ? folder->c_str() : ".");
  return 0;
}

}  // namespace tarvolen::publish
