// tarvolen-publish pack: files into one update archive.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "archive/archive_name.h"
#include "archive/archive_size.h"
#include "archive/archive_writer.h"
#include "archive/checksum.h"
#include "archive/payload_cipher.h"
#include "delta/block_index.h"
#include "platform/files.h"
#include "publish/commands.h"
#include "publish/entry_names.h"
#include "publish/index_files.h"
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
    "                             [--replace] [--flush-points] [--incremental]\n"
    "                             PATH...\n"
    "\n"
    "Writes DIR/<archive name of UPDATE> holding the files named by PATH,\n"
    "and beside it its block index DIR/<archive name>.blocks (see index);\n"
    "folders are walked, their contents in byte order of the names. Entry\n"
    "names are the paths relative to --base (default: the current folder)\n"
    "with \"/\" separators; the launcher writes them below the game folder.\n"
    "\n"
    "  --name UPDATE   the update name of the command file; it also keys\n"
    "                  the encryption\n"
    "  --out DIR       where the archive goes (created if missing)\n"
    "  --method M      raw, zlib, bzip, or auto (the default): the smallest\n"
    "                  of the three for each file, but raw at once when\n"
    "                  zlib does not shrink its first 64 KiB by 1/32\n"
    "  --base DIR      the folder entry names are relative to; without it,\n"
    "                  a PATH that is a folder (other than \".\") or a file\n"
    "                  inside a folder gets a warning: its entry names start\n"
    "                  with that folder (--base . keeps them so, silently)\n"
    "  --replace       overwrite an archive file of DIR that is not an\n"
    "                  archive of UPDATE: another update whose name has the\n"
    "                  same file-name part packed it, or it is no archive.\n"
    "                  Without it such a file is refused; an archive of\n"
    "                  UPDATE itself is always replaced\n"
    "  --flush-points  write zlib data with full-flush points at\n"
    "                  content-defined places (about every 16 KiB of a\n"
    "                  file), so that a small change inside a large file\n"
    "                  changes only the compressed bytes near it and\n"
    "                  launchers patching the archive fetch little; costs\n"
    "                  a little size (see the README). Every launcher\n"
    "                  reads such archives. With zlib and auto only\n"
    "  --incremental   for launchers built with TARVOLEN_INSTALL_MODE\n"
    "                  incremental: the launcher's executable\n"
    "                  (tarvolen-launcher.exe, tarvolen-launcher) may be an\n"
    "                  entry, a new launcher that runs from the next start;\n"
    "                  tarvolen.old.0 to tarvolen.old.15 may not\n"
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
    "no partial archive. The closing line counts the entries stored raw,\n"
    "zlib and bzip.\n";

// --method auto first compresses this much of each file with zlib; unless
// that shrinks it by at least 1/kSampleMargin, the file is stored raw
// without trying the compressors on all of it.
constexpr size_t kSampleSize = 64 << 10;
constexpr size_t kSampleMargin = 32;
constexpr int kSampleLevel = 6;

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

// True when the file at `path` decrypts, with the key of `update_name`, to
// the archive magic: an archive packed under this update name (in any
// letter case), damaged or not. Any other file, or one that cannot be read,
// is false. Reads the first 32 bytes only.
bool IsArchiveOfUpdate(Files& files, const fs::path& path,
                       const std::string& update_name) {
  unsigned char head[kChecksumHeaderSize + kArchiveMagicSize];
  if (!ReadExact(files, path.string().c_str(), head, sizeof(head))) {
    return false;
  }
  unsigned char* magic = head + kChecksumHeaderSize;
  PayloadCipher(ArchiveKey(update_name.c_str()).c_str())
      .DecryptBlock(magic, kArchiveMagicSize);
  return std::memcmp(magic, kArchiveMagic, kArchiveMagicSize) == 0;
}

// The refusal of a pack that would overwrite `target`, a file that is not
// an archive of `update_name`; empty when `target` is missing or is one.
std::string OverwriteProblem(Files& files, const fs::path& target,
                             const std::string& update_name) {
  std::error_code code;
  if (!fs::exists(fs::symlink_status(target, code))) return "";
  if (IsArchiveOfUpdate(files, target, update_name)) return "";
  return "update " + update_name + ": " + target.string() +
         " exists and is not an archive of this update (another update "
         "whose name has the same file-name part packed it, or it is no "
         "archive); give --replace to overwrite it";
}

// Without --base, entry names are relative to the current folder. The first
// entry name that starts with a folder named by a PATH, or that comes from a
// PATH naming a file inside a folder, e.g. "release/data/a.map" of PATH
// "release"; empty when every PATH is "." or a file of the current folder.
std::string NameKeepingAFolder(const std::vector<std::string>& paths,
                               const std::vector<SourceFile>& sources) {
  std::error_code code;
  const fs::path here = fs::current_path(code);
  for (const std::string& path : paths) {
    fs::path relative = fs::absolute(path, code)
                            .lexically_normal()
                            .lexically_relative(here.lexically_normal());
    std::string prefix = relative.generic_string();
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    if (prefix.empty() || prefix == ".") continue;
    if (prefix.find('/') == std::string::npos &&
        !fs::is_directory(path, code)) {
      continue;
    }
    for (const SourceFile& source : sources) {
      if (source.entry_name == prefix ||
          source.entry_name.rfind(prefix + "/", 0) == 0) {
        return source.entry_name;
      }
    }
  }
  return "";
}

// Whether the first kSampleSize bytes of `data` (all of it when shorter)
// shrink by the margin under zlib; false also for empty data and when the
// sample cannot be compressed.
bool SampleCompresses(const std::string& data) {
  const size_t size = std::min(data.size(), kSampleSize);
  if (size == 0) return false;
  uLongf length = compressBound(static_cast<uLong>(size));
  std::vector<Bytef> packed(length);
  if (compress2(packed.data(), &length,
                reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(size), kSampleLevel) != Z_OK) {
    return false;
  }
  return length <= size - size / kSampleMargin;
}

// How many entries went each way, for pack's closing line.
struct MethodCounts {
  size_t raw = 0;
  size_t sampled_raw = 0;  // of raw: stored so by --method auto's sample
  size_t zlib = 0;
  size_t bzip = 0;

  void Add(EntryMethod method) {
    if (method == EntryMethod::kZlib) {
      ++zlib;
    } else if (method == EntryMethod::kBzip) {
      ++bzip;
    } else {
      ++raw;
    }
  }

  // ": 3 raw (1 found incompressible in its first 64 KiB), 1 zlib, 2 bzip".
  std::string Text() const {
    std::string text = ": " + std::to_string(raw) + " raw";
    if (sampled_raw != 0) {
      text += " (" + std::to_string(sampled_raw) + " found incompressible in " +
              (sampled_raw == 1 ? "its" : "their") + " first 64 KiB)";
    }
    return text + ", " + std::to_string(zlib) + " zlib, " +
           std::to_string(bzip) + " bzip";
  }
};

// pack's command line, as parsed and then checked.
struct PackOptions {
  bool help = false;
  std::optional<std::string> name;
  std::optional<std::string> out;
  std::optional<std::string> method_name;
  std::optional<std::string> base;
  bool replace = false;
  bool flush_points = false;
  bool incremental = false;
  std::vector<std::string> paths;
  // From method_name, once checked.
  EntryMethod method = EntryMethod::kAuto;
};

// Parses pack's arguments; false with `error` set for what its usage does
// not allow to stand: an unknown option, a missing value or an option
// given twice.
bool ParsePackOptions(const std::vector<std::string>& arguments,
                      PackOptions* options, std::string* error) {
  const std::set<std::string> with_value = {"--name", "--out", "--method",
                                            "--base"};
  std::vector<std::string> words = arguments;
  options->replace = TakeFlag(&words, with_value, "--replace");
  options->flush_points = TakeFlag(&words, with_value, "--flush-points");
  options->incremental = TakeFlag(&words, with_value, "--incremental");
  Options parsed;
  if (!ParseOptions(words, with_value, &parsed, error)) return false;
  auto take = [&](const char* option, std::optional<std::string>* value) {
    if (const std::string* given = parsed.Find(option)) *value = *given;
  };
  take("--name", &options->name);
  take("--out", &options->out);
  take("--method", &options->method_name);
  take("--base", &options->base);
  options->help = parsed.help;
  options->paths = std::move(parsed.operands);
  return true;
}

// Checks parsed options as pack's usage asks, giving the first thing wrong
// in `error`, and sets `method`.
bool ValidatePackOptions(PackOptions* options, std::string* error) {
  if (!options->name) {
    *error = "--name is missing";
  } else if (options->name->empty()) {
    *error = "the update name is empty";
  } else if (!options->out) {
    *error = "--out is missing";
  } else if (options->method_name &&
             !ParseMethod(*options->method_name, &options->method)) {
    *error =
        "--method is raw, zlib, bzip or auto, not " + *options->method_name;
  } else if (options->flush_points && options->method != EntryMethod::kZlib &&
             options->method != EntryMethod::kAuto) {
    *error = "--flush-points needs --method zlib or auto";
  } else if (options->paths.empty()) {
    *error = "no PATH to pack";
  } else {
    return true;
  }
  return false;
}

// What pack found to write, all of it checked before anything is.
struct PackInput {
  std::vector<SourceFile> sources;
  uintmax_t total = 0;  // bytes of the sources
  std::string archive_name;
  fs::path target;  // the archive's path
};

// Collects the files to pack and refuses, with messages on stderr, what a
// launcher would not take or would not read, and an archive file of
// another update at the target (without --replace); then warns of entry
// names that keep the folders of PATH. False when something was refused.
bool GatherPackInput(Files& files, const PackOptions& options,
                     PackInput* input) {
  const std::string& name = *options.name;
  std::string error;
  if (!CollectSourceFiles(options.paths, options.base.value_or("."),
                          &input->sources, &error)) {
    Fail(kCommand, error);
    return false;
  }
  input->archive_name = ArchiveLocalName(name.c_str());
  std::vector<NamedEntry> entries;
  for (const SourceFile& source : input->sources) {
    entries.push_back({source.entry_name, ""});
  }
  const std::vector<std::string> problems =
      EntryNameProblems(entries, input->archive_name, options.incremental);
  for (const std::string& problem : problems) Fail(kCommand, problem);
  if (!problems.empty()) return false;
  for (const SourceFile& source : input->sources) input->total += source.size;
  if (!FitsOneArchive(name, input->sources, options.method, &error)) {
    Fail(kCommand, error);
    return false;
  }
  input->target = fs::path(*options.out) / input->archive_name;
  if (!options.replace) {
    const std::string problem = OverwriteProblem(files, input->target, name);
    if (!problem.empty()) {
      Fail(kCommand, problem);
      return false;
    }
  }
  if (!options.base) {
    const std::string kept = NameKeepingAFolder(options.paths, input->sources);
    if (!kept.empty()) {
      std::fprintf(stderr,
                   "warning: without --base, entry names keep the folders of "
                   "PATH: %s is written so below the game folder; give "
                   "--base with the folder that stands for the game folder "
                   "(--base . keeps these names)\n",
                   kept.c_str());
    }
  }
  return true;
}

// Writes the archive of `input` to `temporary`, counting the entries'
// methods in `counts`; false with `error` set when it could not.
bool WriteArchiveFile(Files& files, const PackOptions& options,
                      const PackInput& input, const fs::path& temporary,
                      MethodCounts* counts, std::string* error) {
  const std::vector<SourceFile>& sources = input.sources;
  ProgressLine progress(stderr, input.total >= kProgressThreshold);
  uintmax_t done = 0;
  bool ok;
  {
    ArchiveWriter writer(files, options.name->c_str());
    writer.set_zlib_flush_points(options.flush_points);
    ok = writer.Open(temporary.string().c_str());
    std::string contents;
    for (size_t i = 0; ok && i < sources.size(); ++i) {
      progress.Show(done, input.total, i, sources.size());
      if (!ReadWholeFile(sources[i].path, &contents)) {
        *error = "cannot read " + sources[i].path.string();
        ok = false;
        break;
      }
      EntryMethod asked = options.method;
      if (options.method == EntryMethod::kAuto && !contents.empty() &&
          !SampleCompresses(contents)) {
        asked = EntryMethod::kRaw;
        ++counts->sampled_raw;
      }
      ArchiveWriter::Stored stored;
      ok = writer.AddEntry(sources[i].entry_name, contents.data(),
                           contents.size(), asked, &stored);
      if (ok) counts->Add(stored.method);
      done += sources[i].size;
    }
    ok = ok && writer.Finish();
    if (!ok && error->empty()) *error = writer.error();
  }
  progress.Clear();
  return ok;
}

// Writes the archive into place and its block index beside it, and prints
// pack's closing line; the exit code.
int WritePack(Files& files, const PackOptions& options,
              const PackInput& input) {
  const std::string& out = *options.out;
  std::error_code code;
  fs::create_directories(out, code);
  if (code) {
    return Fail(kCommand, "cannot create " + out + ": " + code.message());
  }
  const fs::path temporary = fs::path(out) / (input.archive_name + ".tmp");
  MethodCounts counts;
  std::string error;
  bool ok = WriteArchiveFile(files, options, input, temporary, &counts, &error);
  // An index beside the archive describes the archive replaced now.
  const fs::path& target = input.target;
  const std::string index_path = target.string() + kBlockIndexSuffix;
  if (ok) {
    fs::remove(index_path, code);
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
  if (!WriteIndexFor(files, target.string(), *options.name, index_path, nullptr,
                     &error)) {
    return Fail(kCommand,
                "the archive is in place but not its index: " + error);
  }
  std::printf("%s: %zu entries, %ju bytes packed into %ju%s\n",
              target.string().c_str(), input.sources.size(), input.total,
              static_cast<uintmax_t>(fs::file_size(target, code)),
              counts.Text().c_str());
  return 0;
}

}  // namespace

int RunPack(const std::vector<std::string>& arguments) {
  PackOptions options;
  std::string error;
  if (!ParsePackOptions(arguments, &options, &error)) {
    return UsageError(kCommand, error);
  }
  if (options.help) return Help(kUsage);
  if (!ValidatePackOptions(&options, &error)) {
    return UsageError(kCommand, error);
  }
  std::unique_ptr<Files> files = NewNativeFiles();
  PackInput input;
  if (!GatherPackInput(*files, options, &input)) return 1;
  return WritePack(*files, options, input);
}

}  // namespace tarvolen::publish
