// tarvolen-publish pack: files into one update archive.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive_name.h"
#include "archive/archive_size.h"
#include "archive/archive_writer.h"
#include "platform/files.h"
#include "publish/commands.h"
#include "publish/entry_names.h"
#include "publish/options.h"
#include "publish/progress_line.h"
#include "publish/source_files.h"
#include "util/whole_file.h"

namespace tarvolen::publish {

namespace fs = std::filesystem;

namespace {

constexpr char kCommand[] = "pack";

constexpr char kUsage[] =
    "usage: tarvolen-publish pack --name UPDATE --out DIR\n"
    "                             [--method raw|zlib|bzip|auto] [--base DIR]\n"
    "                             PATH...\n"
    "\n"
    "Writes DIR/<archive name of UPDATE> holding the files named by PATH;\n"
    "folders are walked, their contents in byte order of the names. Entry\n"
    "names are the paths relative to --base (default: the current folder)\n"
    "with \"/\" separators; the launcher writes them below the game folder.\n"
    "\n"
    "  --name UPDATE   the update name of the command file; it also keys\n"
    "                  the encryption\n"
    "  --out DIR       where the archive goes (created if missing)\n"
    "  --method M      raw, zlib, bzip, or auto (the default): the smallest\n"
    "                  of the three for each file\n"
    "  --base DIR      the folder entry names are relative to\n"
    "\n"
    "Refused, before anything is written: an empty update name, an entry\n"
    "name over 128 bytes, a file over 100000000 bytes, and what the launcher\n"
    "refuses to write or Windows would change: a name with a Windows device\n"
    "name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, also with an\n"
    "extension) in any part, a part ending in \".\" or \" \", a byte outside\n"
    "printable ASCII, a \":\", a name of the launcher's own files at the top\n"
    "(tessary.bug, tarvolen.lc, tarvolen-launcher.exe, TMP..., see the\n"
    "README), two names that differ only in letter case, and an archive of\n"
    "2 GiB or more (split such an update). The archive is written to a\n"
    "temporary file in DIR and renamed into place, so a failed pack leaves\n"
    "no partial archive.\n";

// Packs whose input is at least this large show a progress line on a
// terminal.
constexpr uintmax_t kProgressThreshold = 16u << 20;

bool ParseMethod(const std::string& text, EntryMethod* method) {
  const EntryMethod methods[] = {EntryMethod::kRaw, EntryMethod::kZlib,
                                 EntryMethod::kBzip, EntryMethod::kAuto};
  for (EntryMethod candidate : methods) {
    std::string name = EntryMethodText(candidate);
    if (name.back() == ' ') name.pop_back();
    if (text == name) {
      *method = candidate;
      return true;
    }
  }
  return false;
}

// Refuses, before anything is written, an archive whose input sizes already
// show that its file would reach the launchers' limit: exactly for raw, by
// the entry fields alone for the compressing methods (the writer refuses
// the rest once their data are packed).
bool FitsOneArchive(const std::string& update_name,
                    const std::vector<SourceFile>& sources, EntryMethod method,
                    std::string* error) {
  uint64_t size = kArchiveFrameSize;
  for (const SourceFile& source : sources) {
    size += EntryRecordSizeAtLeast(method, source.size);
  }
  if (size < static_cast<uint64_t>(kArchiveFileSizeLimit)) return true;
  *error = ArchiveTooLargeError(update_name, size, method == EntryMethod::kRaw);
  return false;
}

}  // namespace

int RunPack(const std::vector<std::string>& arguments) {
  Options options;
  std::string error;
  if (!ParseOptions(arguments, {"--name", "--out", "--method", "--base"},
                    &options, &error)) {
    return UsageError(kCommand, error);
  }
  if (options.help) return Help(kUsage);
  const std::string* name = options.Find("--name");
  const std::string* out = options.Find("--out");
  if (name == nullptr) return UsageError(kCommand, "--name is missing");
  if (name->empty()) return UsageError(kCommand, "the update name is empty");
  if (out == nullptr) return UsageError(kCommand, "--out is missing");
  EntryMethod method = EntryMethod::kAuto;
  if (const std::string* text = options.Find("--method");
      text != nullptr && !ParseMethod(*text, &method)) {
    return UsageError(kCommand,
                      "--method is raw, zlib, bzip or auto, not " + *text);
  }
  if (options.operands.empty()) {
    return UsageError(kCommand, "no PATH to pack");
  }
  const std::string* base = options.Find("--base");

  std::vector<SourceFile> sources;
  if (!CollectSourceFiles(options.operands, base ? *base : ".", &sources,
                          &error)) {
    return Fail(kCommand, error);
  }
  const std::string archive_name = ArchiveLocalName(name->c_str());
  std::vector<NamedEntry> entries;
  for (const SourceFile& source : sources) {
    entries.push_back({source.entry_name, ""});
  }
  const std::vector<std::string> problems =
      EntryNameProblems(entries, archive_name);
  for (const std::string& problem : problems) Fail(kCommand, problem);
  if (!problems.empty()) return 1;
  uintmax_t total = 0;
  for (const SourceFile& source : sources) total += source.size;
  if (!FitsOneArchive(*name, sources, method, &error)) {
    return Fail(kCommand, error);
  }

  std::error_code code;
  fs::create_directories(*out, code);
  if (code)
    return Fail(kCommand, "cannot create " + *out + ": " + code.message());
  const fs::path target = fs::path(*out) / archive_name;
  const fs::path temporary = fs::path(*out) / (archive_name + ".tmp");

  std::unique_ptr<Files> files = NewNativeFiles();
  ProgressLine progress(stderr, total >= kProgressThreshold);
  uintmax_t done = 0;
  bool ok;
  {
    ArchiveWriter writer(*files, name->c_str());
    ok = writer.Open(temporary.string().c_str());
    std::string contents;
    for (size_t i = 0; ok && i < sources.size(); ++i) {
      progress.Show(done, total, i, sources.size());
      if (!ReadWholeFile(sources[i].path, &contents)) {
        error = "cannot read " + sources[i].path.string();
        ok = false;
        break;
      }
      ok = writer.AddEntry(sources[i].entry_name, contents.data(),
                           contents.size(), method);
      done += sources[i].size;
    }
    ok = ok && writer.Finish();
    if (!ok && error.empty()) error = writer.error();
  }
  progress.Clear();
  if (ok) {
    fs::rename(temporary, target, code);
    if (code) {
      ok = false;
      error = "cannot move the archive into place at " + target.string() +
              ": " + code.message();
    }
  }
  if (!ok) {
    fs::remove(temporary, code);
    return Fail(kCommand, error);
  }
  std::printf("%s: %zu entries, %ju bytes packed into %ju\n",
              target.string().c_str(), sources.size(), total,
              static_cast<uintmax_t>(fs::file_size(target, code)));
  return 0;
}

}  // namespace tarvolen::publish
