// tarvolen-publish diff: what changed between two sites, per update, and
// what a player who has the old one downloads to get the new one.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "archive/archive_format.h"
#include "archive/archive_name.h"
#include "archive/archive_reader.h"
#include "archive/checksum.h"
#include "delta/block_index.h"
#include "delta/block_matcher.h"
#include "delta/index_assembly.h"
#include "delta/index_builder.h"
#include "delta/payload_reader.h"
#include "delta/segment_finder.h"
#include "delta/segmented_index.h"
#include "platform/files.h"
#include "publish/commands.h"
#include "publish/distinct_list.h"
#include "publish/json_text.h"
#include "publish/launcher_reading.h"
#include "publish/options.h"
#include "publish/platform_names.h"
#include "publish/regular_file.h"
#include "publish/site_commands.h"
#include "publish/site_entries.h"
#include "publish/site_serials.h"
#include "publish/tool_reporting.h"
#include "util/path_guard.h"
#include "verify/file_digest.h"

namespace tarvolen::publish {

namespace {

constexpr char kCommandFile[] = "tarvolen.lc";

constexpr char kDiffUsage[] =
    "usage: tarvolen-publish diff OLD_SITE NEW_SITE [--platform "
    "OS/ARCH[,...]]\n"
    "       [--json]\n"
    "\n"
    "Compares two sites update by update, as the launchers of each platform\n"
    "(by default Win32/x86, Linux/x86_64 and Linux/arm64) read their\n"
    "tarvolen.lc: the entries each archive adds, changes (other unpacked\n"
    "bytes) and removes, and the bytes a player who has OLD_SITE's archives\n"
    "downloads: for each archive whose checksum header changed (launchers\n"
    "compare it with their copy's), its whole size, or,\n"
    "when NEW_SITE holds its block index (ARCHIVE.blocks) and OLD_SITE the\n"
    "update's earlier archive, what a patching launcher fetches: the index\n"
    "and the blocks not found anywhere in the earlier archive. An index that\n"
    "does not match its archive is an error (counted as a whole download).\n"
    "Sizes\n"
    "are decimal byte counts, per update, per platform (the updates its\n"
    "launcher installs, whole when the old site did not give them to that\n"
    "platform) and in total (every archive once). The command\n"
    "files and manifests, fetched on every run, are not counted. Removed\n"
    "entries stay on the players' disks: a launcher never deletes what an\n"
    "archive no longer holds (a delete line does). With --json stdout holds\n"
    "one JSON object instead (see the README for its fields).\n";

// The unpacked bytes of each entry of an archive, as a digest per name; a
// name given twice keeps its last entry, as the launcher writes both.
class DigestingReader final : public ArchiveReader {
 public:
  // Keeps a reference to `entries`, so the map must outlive the reader. ReadSiteArchive passes the
  // map inside its own result.
  DigestingReader(Files& files, Reporter& reporter, const std::string& path,
                  const std::string& update,
                  std::map<std::string, FileDigest>* entries)
      : ArchiveReader(files, reporter, path.c_str(), update.c_str()),
        entries_(*entries) {}

  // The three callbacks build one map entry: this one notes the name and sets the digest of zero
  // bytes, WriteEntry replaces that digest, and EndEntry stores it. An entry whose reading breaks
  // off before EndEntry does not reach the map.
  void BeginEntry(const char* name) override {
    name_ = name;
    digest_ = FileDigest();
    FileDigester().Finish(&digest_);  // an entry without data
  }
  void WriteEntry(const unsigned char* bytes, int count) override {
    // Each call starts a fresh digest, which replaces the one BeginEntry set for an entry without
    // data.
    FileDigester digester;
    digester.Update(bytes, static_cast<size_t>(count));
    digester.Finish(&digest_);
  }
  void EndEntry() override { entries_[name_] = digest_; }

 private:
  std::map<std::string, FileDigest>& entries_;
  std::string name_;
  FileDigest digest_;
};

// One archive of one site.
struct SiteArchive {
  // False leaves all the other fields at their defaults: size 0, an empty header and no entries.
  bool present = false;
  int64_t size = 0;    // of the archive file
  std::string header;  // its checksum header, which launchers compare
  // False when reading the archive ended with an error; `entries` then holds only those completed
  // before it.
  bool read_whole = false;
  std::map<std::string, FileDigest> entries;
};

SiteArchive ReadSiteArchive(Files& files, const std::string& site,
                            const std::string& update,
                            const std::string& archive) {
  SiteArchive read;
  const std::string path = site + "/" + archive;
  // Only a regular file: Files opens nothing else for reading.
  FileStamp stamp;
  std::unique_ptr<File> file;
  if (!files.Stat(path.c_str(), &stamp) ||
      (file = files.Open(path.c_str(), "rb")) == nullptr) {
    return read;
  }
  read.header.assign(kChecksumHeaderSize, '\0');
  read.header.resize(file->Read(read.header.data(), kChecksumHeaderSize));
  file.reset();
  read.present = true;
  read.size = stamp.size;
  // Shorter than its header it is no archive, and the reader would stop.
  if (read.header.size() < static_cast<size_t>(kChecksumHeaderSize)) {
    return read;
  }
  ToolReporting reporting(files, "diff");
  DigestingReader reader(files, reporting.reporter(), path, update,
                         &read.entries);
  read.read_whole = reader.ExtractArchive() == nullptr;
  return read;
}

// One update of either site and what changed in it.
struct UpdateDiff {
  // The spelling that DiffOf met first. RunDiff collects the new site before the old one, so the
  // new site's spelling wins when they differ.
  std::string name;
  std::string archive;
  bool in_old = false;                     // an old launcher installs it
  bool in_new = false;                     // a new launcher installs it
  std::vector<std::string> platforms;      // that install it from the new site
  std::vector<std::string> old_platforms;  // and from the old one
  SiteArchive old_archive;
  SiteArchive new_archive;
  std::vector<std::string> added, changed, removed;
  // Stays 0 unless RunDiff finds that the archive has to be fetched. It then holds the whole size,
  // or the sum that Patch puts in its place.
  int64_t download = 0;
  // Set when a patching launcher fetches blocks instead of the archive.
  bool patched = false;
  // This and the three fields below have a meaning only when `patched` is true.
  int64_t index_bytes = 0;
  size_t blocks = 0;
  size_t found_blocks = 0;
  int64_t missing_bytes = 0;

  // The order of the tests matters. An update that the new site no longer installs is "dropped"
  // whatever its files are like, and one that the old site named without having its archive is
  // "new". The last test compares headers and not entries, because a launcher decides by the
  // header too.
  const char* State() const {
    if (!in_new) return "dropped";
    if (!new_archive.present) return "missing";
    if (!in_old || !old_archive.present) return "new";
    return old_archive.header == new_archive.header ? "unchanged" : "changed";
  }
};

// The updates of both sites, found by archive file and key in time that does
// not grow with their number.
struct UpdateDiffs {
  std::vector<UpdateDiff> diffs;
  std::map<std::pair<std::string, std::string>, size_t> at;  // into diffs
};

UpdateDiff& DiffOf(UpdateDiffs& all, const std::string& name) {
  const std::string archive = ArchiveLocalName(name.c_str());
  auto [it, added] = all.at.emplace(
      std::make_pair(archive, ArchiveKey(name.c_str())), all.diffs.size());
  if (added) {
    all.diffs.push_back(UpdateDiff{});
    all.diffs.back().name = name;
    all.diffs.back().archive = archive;
  }
  return all.diffs[it->second];
}

// The update names the launchers of `platforms` install from `site`, with
// the platforms, and those only lines for other platforms name.
void CollectUpdates(const std::string& site,
                    const std::vector<PlatformIdentity>& platforms, bool old,
                    UpdateDiffs* diffs) {
  const std::string path = site + "/" + kCommandFile;
  for (const PlatformIdentity& platform : platforms) {
    LauncherReading reading;
    if (!ReadAsLauncher(path, platform.Names(), &reading)) return;
    for (const std::string& name : reading.updates) {
      UpdateDiff& diff = DiffOf(*diffs, name);
      (old ? diff.in_old : diff.in_new) = true;
      AppendIfAbsent(platform.Label(),
                     old ? &diff.old_platforms : &diff.platforms);
    }
  }
  std::string text;
  std::string error;
  if (!ReadRegularFile(path, kCommandFileReadLimit, &text, &error)) return;
  for (const SiteUpdate& line : SiteUpdates(text)) {
    UpdateDiff& diff = DiffOf(*diffs, line.name);
    (old ? diff.in_old : diff.in_new) = true;
  }
}

// With a and b before and b and c after, where b has other bytes, c is added, b changed and a
// removed. An absent archive has no entries, so a new update shows all of its names as added and a
// dropped one all as removed. The maps are sorted, and so the lists come out in name order.
void CompareEntries(UpdateDiff& diff) {
  const auto& before = diff.old_archive.entries;
  const auto& after = diff.new_archive.entries;
  for (const auto& [name, digest] : after) {
    auto it = before.find(name);
    if (it == before.end()) {
      diff.added.push_back(name);
    } else if (it->second != digest) {
      diff.changed.push_back(name);
    }
  }
  for (const auto& [name, digest] : before) {
    if (after.count(name) == 0) diff.removed.push_back(name);
  }
}

// What a patching launcher fetches of the index `index` (its file of
// `file_size` bytes at `index_path`) with the old archive at `old_path` as
// its copy: version 1 whole; of version 2 the top level and the records of
// the segments the old archive holds in part (those it holds whole are
// made from it, those it holds no end of from the blocks fetched).
int64_t IndexBytesFetched(Files& files, const BlockIndex& index,
                          const std::string& index_path, int64_t file_size,
                          const std::string& old_path,
                          const std::string& update_name) {
  constexpr char kVersion2[] = "tarvolen-blocks 2\n";
  char first[sizeof(kVersion2) - 1];
  if (!ReadExact(files, index_path.c_str(), first, sizeof(first)) ||
      std::string(first, sizeof(first)) != kVersion2) {
    return file_size;
  }
  IndexAssembly assembly(TopOf(index), SegmentedIndexText(index));
  std::vector<bool> seen(assembly.top().segments.size(), false);
  PayloadReader reader(files, update_name.c_str());
  if (reader.Open(old_path.c_str())) {
    FindSegments(reader, SegmentSearch::kAnywhere, assembly, &seen);
  }
  int64_t bytes = IndexTopSize(index.archive_size);
  for (size_t s = 0; s < seen.size(); ++s) {
    if (!assembly.known(s) && seen[s]) {
      bytes += assembly.top().records_length(s);
    }
  }
  return bytes;
}

// Counts what a patching launcher fetches for `diff` when the new site has
// the archive's block index: the index and the blocks the old archive does
// not hold. True when there is no index (the whole archive is fetched) or
// the count was made; false with `error` set when the index is unusable.
bool Patch(Files& files, const std::string& old_site,
           const std::string& new_site, UpdateDiff* diff, std::string* error) {
  const std::string archive_path = new_site + "/" + diff->archive;
  const std::string index_path = archive_path + kBlockIndexSuffix;
  if (!files.Exists(index_path.c_str())) return true;
  BlockIndex index;
  std::string reason;
  if (!ReadBlockIndexFile(files, index_path.c_str(), &index, &reason) ||
      !IndexMatchesArchive(files, index, archive_path.c_str(),
                           diff->name.c_str(), &reason)) {
    *error = diff->archive + kBlockIndexSuffix + " is unusable: " + reason;
    return false;
  }
  std::error_code failure;
  const auto index_size = std::filesystem::file_size(index_path, failure);
  if (failure) {
    *error = "cannot read " + index_path + ": " + failure.message();
    return false;
  }
  BlockMatcher matcher(index);
  const std::string old_path = old_site + "/" + diff->archive;
  // No launcher holds a copy this large: it could not have read it.
  FileStamp old_stamp;
  if (files.Stat(old_path.c_str(), &old_stamp) &&
      old_stamp.size < kArchiveFileSizeLimit) {
    ScanArchivePayload(files, old_path.c_str(), diff->name.c_str(), 0,
                       &matcher);
  }
  diff->patched = true;
  diff->index_bytes =
      IndexBytesFetched(files, index, index_path,
                        static_cast<int64_t>(index_size), old_path, diff->name);
  diff->blocks = index.blocks.size();
  diff->found_blocks = matcher.found_blocks();
  diff->missing_bytes = matcher.missing_bytes();
  diff->download = diff->index_bytes + diff->missing_bytes;
  return true;
}

// `totals` pairs each platform's label with its sum, in the order of the platforms. `total` is
// passed separately because it is not the sum of those: an archive that two platforms install is
// in both sums but only once in the total.
std::string JsonDiff(const std::string& old_site, const std::string& new_site,
                     const std::vector<UpdateDiff>& diffs,
                     const std::vector<std::pair<std::string, int64_t>>& totals,
                     int64_t total) {
  std::string json = "{\n  \"old\": " + JsonString(old_site) +
                     ",\n  \"new\": " + JsonString(new_site) +
                     ",\n  \"download_bytes\": " + std::to_string(total) +
                     ",\n  \"platforms\": [";
  for (size_t i = 0; i < totals.size(); ++i) {
    json += std::string(i > 0 ? "," : "") +
            "\n    {\"platform\": " + JsonString(totals[i].first) +
            ", \"download_bytes\": " + std::to_string(totals[i].second) + "}";
  }
  json += "\n  ],\n  \"updates\": [";
  for (size_t i = 0; i < diffs.size(); ++i) {
    const UpdateDiff& diff = diffs[i];
    json +=
        std::string(i > 0 ? "," : "") +
        "\n    {\"update\": " + JsonString(diff.name) +
        ", \"archive\": " + JsonString(diff.archive) +
        ", \"state\": " + JsonString(diff.State()) +
        ", \"platforms\": " + JsonStrings(diff.platforms) +
        ", \"added\": " + JsonStrings(diff.added) +
        ", \"changed\": " + JsonStrings(diff.changed) +
        ", \"removed\": " + JsonStrings(diff.removed) +
        ", \"download_bytes\": " + std::to_string(diff.download) +
        ", \"patch\": " +
        (diff.patched
             ? "{\"index_bytes\": " + std::to_string(diff.index_bytes) +
                   ", \"blocks\": " + std::to_string(diff.blocks) +
                   ", \"found_blocks\": " + std::to_string(diff.found_blocks) +
                   ", \"missing_bytes\": " +
                   std::to_string(diff.missing_bytes) + "}"
             : std::string("null")) +
        "}";
  }
  return json + "\n  ]\n}\n";
}

// diff's command line, as parsed and then checked.
struct DiffOptions {
  bool help = false;
  bool json = false;
  std::optional<std::string> platform_list;  // --platform's value
  std::vector<std::string> operands;
  // From operands and platform_list, once checked.
  std::string old_site;
  std::string new_site;
  std::vector<PlatformIdentity> platforms;
};

// Parses diff's arguments; false with `error` set for an unknown option, a
// missing value or an option given twice.
bool ParseDiffOptions(const std::vector<std::string>& arguments,
                      DiffOptions* options, std::string* error) {
  std::vector<std::string> words = arguments;
  // Taken wherever it stands before "--", even as the word after
  // --platform, as diff has always read it.
  options->json = TakeFlag(&words, {}, "--json");
  Options parsed;
  if (!ParseOptions(words, {"--platform"}, &parsed, error)) return false;
  if (const std::string* list = parsed.Find("--platform")) {
    options->platform_list = *list;
  }
  options->help = parsed.help;
  options->operands = std::move(parsed.operands);
  return true;
}

// Checks parsed options as diff's usage asks, giving the first thing wrong
// in `error`, and sets the sites and the platforms.
bool ValidateDiffOptions(DiffOptions* options, std::string* error) {
  if (options->operands.size() != 2) {
    *error = "give OLD_SITE and NEW_SITE";
    return false;
  }
  if (!options->platform_list) {
    options->platforms = DefaultPlatforms();
  } else if (!ParsePlatforms(*options->platform_list, &options->platforms,
                             error)) {
    return false;
  }
  options->old_site = options->operands[0];
  options->new_site = options->operands[1];
  return true;
}

// Reads the archives of every update of `all` that each site gives, and
// what changed and what is downloaded; 1 when a new archive is missing or
// unreadable or a block index unusable (each said on stderr), else 0.
int DiffArchives(Files& files, const DiffOptions& options, UpdateDiffs& all) {
  const std::string& old_site = options.old_site;
  const std::string& new_site = options.new_site;
  int result = 0;
  std::string error;
  for (UpdateDiff& diff : all.diffs) {
    if (diff.in_old) {
      diff.old_archive =
          ReadSiteArchive(files, old_site, diff.name, diff.archive);
    }
    if (diff.in_new) {
      diff.new_archive =
          ReadSiteArchive(files, new_site, diff.name, diff.archive);
      if (!diff.new_archive.present || !diff.new_archive.read_whole) {
        result = Fail(
            "diff",
            "update " + diff.name + ": " + diff.archive + " in " + new_site +
                (diff.new_archive.present ? " cannot be read (see check)"
                                          : " is missing"));
      }
    }
    CompareEntries(diff);
    const bool had_old = diff.in_old && diff.old_archive.present;
    const bool fetched =
        diff.in_new && diff.new_archive.present &&
        !(had_old && diff.old_archive.header == diff.new_archive.header);
    if (!fetched) continue;
    diff.download = diff.new_archive.size;
    if (had_old && !Patch(files, old_site, new_site, &diff, &error)) {
      result = Fail("diff", "update " + diff.name + ": " + error +
                                "; counted as a whole download");
    }
  }
  return result;
}

// What a player of each of `platforms` downloads, by label.
std::vector<std::pair<std::string, int64_t>> PlatformTotals(
    const std::vector<PlatformIdentity>& platforms,
    const std::vector<UpdateDiff>& diffs) {
  std::vector<std::pair<std::string, int64_t>> totals;
  for (const PlatformIdentity& platform : platforms) {
    int64_t sum = 0;
    auto has = [&](const std::vector<std::string>& labels) {
      return std::find(labels.begin(), labels.end(), platform.Label()) !=
             labels.end();
    };
    for (const UpdateDiff& diff : diffs) {
      if (!has(diff.platforms)) continue;
      // A player of this platform has the old archive only if the old
      // site gave it to them.
      sum += has(diff.old_platforms) ? diff.download : diff.new_archive.size;
    }
    totals.emplace_back(platform.Label(), sum);
  }
  return totals;
}

// diff's text report on stdout.
void PrintDiff(const std::vector<UpdateDiff>& diffs,
               const std::vector<std::pair<std::string, int64_t>>& totals,
               int64_t total) {
  for (const UpdateDiff& diff : diffs) {
    std::printf(
        "update %s: %s %s, %zu added, %zu changed, %zu removed, "
        "%lld bytes to download\n",
        diff.name.c_str(), diff.archive.c_str(), diff.State(),
        diff.added.size(), diff.changed.size(), diff.removed.size(),
        static_cast<long long>(diff.download));
    if (diff.patched) {
      std::printf(
          "  patch: %zu of %zu blocks found in the old archive, "
          "%lld bytes of blocks and %lld of index\n",
          diff.found_blocks, diff.blocks,
          static_cast<long long>(diff.missing_bytes),
          static_cast<long long>(diff.index_bytes));
    }
    for (const std::string& name : diff.added) {
      std::printf("  added    %s\n", PrintablePath(name).c_str());
    }
    for (const std::string& name : diff.changed) {
      std::printf("  changed  %s\n", PrintablePath(name).c_str());
    }
    for (const std::string& name : diff.removed) {
      std::printf("  removed  %s\n", PrintablePath(name).c_str());
    }
  }
  for (const auto& [label, sum] : totals) {
    std::printf("%s: %lld bytes to download\n", label.c_str(),
                static_cast<long long>(sum));
  }
  std::printf("total: %lld bytes to download\n", static_cast<long long>(total));
}

// Whether both sites have a command file diff reads (a regular file of at
// most kCommandFileReadLimit bytes); says on stderr why not.
bool CommandFilesReadable(const DiffOptions& options) {
  for (const std::string& site : {options.old_site, options.new_site}) {
    std::string text;
    std::string error;
    if (!ReadRegularFile(site + "/" + kCommandFile, kCommandFileReadLimit,
                         &text, &error)) {
      Fail("diff", error);
      return false;
    }
  }
  return true;
}

// Compares the sites and reports what changed; the exit code, 1 when
// anything went wrong, said on stderr (also, without stopping, that the
// old site has the higher serial).
int WriteDiff(const DiffOptions& options) {
  const std::string& old_site = options.old_site;
  const std::string& new_site = options.new_site;
  int result = 0;
  const std::string swapped = SwappedSites(old_site, new_site);
  if (!swapped.empty()) result = Fail("diff", swapped);

  UpdateDiffs all;
  CollectUpdates(new_site, options.platforms, false, &all);
  CollectUpdates(old_site, options.platforms, true, &all);
  std::unique_ptr<Files> files = NewNativeFiles();
  if (DiffArchives(*files, options, all) != 0) result = 1;
  const std::vector<UpdateDiff>& diffs = all.diffs;
  int64_t total = 0;
  for (const UpdateDiff& diff : diffs) total += diff.download;
  const std::vector<std::pair<std::string, int64_t>> totals =
      PlatformTotals(options.platforms, diffs);
  if (options.json) {
    std::fputs(JsonDiff(old_site, new_site, diffs, totals, total).c_str(),
               stdout);
  } else {
    PrintDiff(diffs, totals, total);
  }
  return result;
}

}  // namespace

int RunDiff(const std::vector<std::string>& arguments) {
  DiffOptions options;
  std::string error;
  if (!ParseDiffOptions(arguments, &options, &error)) {
    return UsageError("diff", error);
  }
  if (options.help) return Help(kDiffUsage);
  if (!ValidateDiffOptions(&options, &error)) {
    return UsageError("diff", error);
  }
  if (!CommandFilesReadable(options)) return 1;
  return WriteDiff(options);
}

}  // namespace tarvolen::publish
