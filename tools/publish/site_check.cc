#include "publish/site_check.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include "archive/archive_format.h"
#include "archive/archive_name.h"
#include "archive/checksum.h"
#include "commands/command_file.h"
#include "delta/block_index.h"
#include "delta/index_builder.h"
#include "platform/files.h"
#include "publish/entry_names.h"
#include "publish/keyword_hints.h"
#include "publish/regular_file.h"
#include "publish/site_entries.h"
#include "util/path_guard.h"
#include "util/text.h"
#include "util/whole_file.h"

namespace tarvolen::publish {

namespace {

constexpr char kCommandFile[] = "tarvolen.lc";
constexpr char kOtherPlatforms[] = "other platforms";

// Platforms whose keywords are no mistake although they are not checked:
// one command file serves the launchers of every platform.
const PlatformIdentity kKnownPlatforms[] = {
    {"Win32", "x86"},    {"Win32", "x86_64"}, {"Linux", "x86"},
    {"Linux", "x86_64"}, {"Linux", "arm64"},  {"OSX", "x86_64"},
    {"OSX", "arm64"},
};

bool IsNameByte(char c) { return c > ' ' && c <= '~' && c != '/' && c != ','; }

// The findings so far; one that is already there gains the platforms.
class Findings {
 public:
  void Add(Finding finding) {
    // The finding whatever its platforms, so that each Add takes time in
    // the size of the finding, not of those held.
    std::string key = std::string(finding.error ? "E" : "W") + '\0' +
                      finding.kind + '\0' + finding.message + '\0' +
                      finding.update + '\0' + finding.archive + '\0' +
                      std::to_string(finding.line);
    auto [it, added] = index_.emplace(std::move(key), held_.size());
    if (added) {
      held_.push_back(std::move(finding));
      return;
    }
    Finding& held = held_[it->second];
    for (std::string& platform : finding.platforms) {
      if (std::find(held.platforms.begin(), held.platforms.end(), platform) ==
          held.platforms.end()) {
        held.platforms.push_back(std::move(platform));
      }
    }
  }

  // The findings, each naming its platforms at its end when they are not
  // all of `checked`.
  std::vector<Finding> Take(const std::vector<std::string>& checked) {
    for (Finding& finding : held_) {
      bool all = finding.platforms.size() == checked.size();
      for (const std::string& label : finding.platforms) {
        all = all &&
              std::find(checked.begin(), checked.end(), label) != checked.end();
      }
      if (!finding.names_platforms || finding.platforms.empty() || all) {
        continue;
      }
      std::string list;
      for (const std::string& label : finding.platforms) {
        list += (list.empty() ? "" : ", ") + label;
      }
      finding.message += " (" + list + ")";
    }
    index_.clear();
    return std::move(held_);
  }

 private:
  std::vector<Finding> held_;
  std::unordered_map<std::string, size_t> index_;  // into held_
};

Finding SiteFinding(bool error, const char* kind, std::string message) {
  Finding finding;
  finding.error = error;
  finding.kind = kind;
  finding.message = std::move(message);
  return finding;
}

Finding UpdateFinding(const char* kind, const CheckedUpdate& update,
                      const std::string& text) {
  Finding finding = SiteFinding(
      true, kind, "update " + update.name + ": " + update.archive + text);
  finding.platforms = update.platforms;
  finding.update = update.name;
  finding.archive = update.archive;
  return finding;
}

// The lines of the command file: unknown keywords, and server lines whose
// port text a launcher reads only in part.
void CheckLines(const std::string& path, const std::vector<std::string>& known,
                Findings& findings) {
  std::unique_ptr<Files> files = NewNativeFiles();
  std::unique_ptr<File> file = files->Open(path.c_str(), "r");
  if (file == nullptr) return;
  CommandFileLine line;
  for (int number = 1; ReadCommandFileLine(*file, &line); ++number) {
    if (line.comment || line.keyword.empty()) continue;
    std::string keyword = line.keyword;
    AsciiLowerInPlace(&keyword);
    const std::string where =
        std::string(kCommandFile) + " line " + std::to_string(number) + ": ";
    if (std::find(known.begin(), known.end(), keyword) == known.end()) {
      const std::string closest = ClosestKeyword(keyword, known);
      Finding finding = SiteFinding(
          false, "unknown-keyword",
          where + "unknown keyword " + line.keyword +
              ", which every launcher ignores" +
              (closest.empty() ? "" : " (closest known: " + closest + ")"));
      finding.line = number;
      findings.Add(std::move(finding));
      continue;
    }
    if (!line.ignored.empty()) {
      Finding finding = SiteFinding(
          false, "extra-words",
          where + "a launcher takes only one word after " + line.keyword +
              " (" + line.argument + ") and ignores the rest: " + line.ignored);
      finding.line = number;
      findings.Add(std::move(finding));
    }
    if (keyword != "server" && keyword != "server-fallback") continue;
    const size_t colon = line.argument.find_first_of(":/");
    if (colon == std::string::npos || line.argument[colon] != ':') continue;
    const size_t slash = line.argument.find('/', colon);
    const std::string port = line.argument.substr(colon + 1, slash - colon - 1);
    const bool digits =
        !port.empty() && std::all_of(port.begin(), port.end(), [](char c) {
          return c >= '0' && c <= '9';
        });
    if (!digits) {
      Finding finding = SiteFinding(
          false, "bad-server",
          where + "the port of " + keyword + " " + line.argument +
              " is not a number; a launcher reads only its leading digits");
      finding.line = number;
      findings.Add(std::move(finding));
    }
  }
}

// What each launcher's reading says of itself.
void CheckReading(const std::string& label, const LauncherReading& reading,
                  Findings& findings) {
  auto add = [&](bool error, const char* kind, std::string message) {
    Finding finding = SiteFinding(error, kind, std::move(message));
    finding.platforms = {label};
    findings.Add(std::move(finding));
  };
  if (!reading.stop_text.empty()) {
    add(true, "stopped",
        "the launcher stops reading " + std::string(kCommandFile) + ": " +
            reading.stop_text);
  }
  if (reading.fatal) {
    add(false, "fatal",
        "a fatal line ends the launcher before it updates: " +
            reading.fatal_text);
  } else if (!reading.has_run) {
    add(true, "no-run",
        "no run line: the launcher updates and then cannot start the game");
  }
  for (const std::string& problem : reading.problems) {
    std::string text = problem;
    const std::string warning = "Warning: ";
    if (text.compare(0, warning.size(), warning) == 0) {
      text.erase(0, warning.size());
    }
    add(true, "bad-server", "a launcher refuses a server: " + text);
  }
  for (const LauncherReading::Server& server : reading.servers) {
    if (server.port != 0) continue;
    add(true, "bad-server",
        "server " + server.host + ": port 0, which no launcher can reach");
  }
  if (!reading.fatal && reading.stop_text.empty() &&
      reading.servers.empty() && reading.fallback_server.empty()) {
    add(true, "no-server",
        "no server line the launcher takes: it stops with \"Fatal: No "
        "servers defined in " +
            std::string(kCommandFile) + "\"");
  }
}

// The updates of a site, found by archive file and key in time that does
// not grow with their number.
class UpdateIndex {
 public:
  explicit UpdateIndex(std::vector<CheckedUpdate>* updates)
      : updates_(*updates) {}

  // The update of this archive and key, added when there is none; `added`
  // tells which.
  CheckedUpdate& Of(const std::string& name, bool* added = nullptr) {
    const std::string archive = ArchiveLocalName(name.c_str());
    auto [it, is_new] = at_.emplace(
        std::make_pair(archive, ArchiveKey(name.c_str())), updates_.size());
    if (is_new) updates_.push_back({name, archive, {}, false, {}});
    if (added != nullptr) *added = is_new;
    return updates_[it->second];
  }

 private:
  std::vector<CheckedUpdate>& updates_;
  std::map<std::pair<std::string, std::string>, size_t> at_;
};

void AddPlatform(CheckedUpdate& update, const std::string& label) {
  if (std::find(update.platforms.begin(), update.platforms.end(), label) ==
      update.platforms.end()) {
    update.platforms.push_back(label);
  }
}

// What check learns of one archive file, once however many updates name
// it.
struct ArchiveFile {
  std::vector<const CheckedUpdate*> updates;  // that name it, in order
  bool checksum_read = false;
  bool checksum_matches = false;
  bool reader_sought = false;
  // The first of `updates` whose key reads the file to its end, if any.
  const CheckedUpdate* reader = nullptr;
};

// Reads one update's archive; `file` is shared with the other updates that
// name the same file.
void CheckArchive(Files& files, const std::string& site, bool incremental,
                  ArchiveFile& file, CheckedUpdate& update,
                  Findings& findings) {
  const std::string path = site + "/" + update.archive;
  const std::string not_regular = NotRegularFile(path);
  if (!not_regular.empty()) {
    const bool missing = !files.Exists(path.c_str());
    findings.Add(UpdateFinding(missing ? "missing-archive"
                                       : "unreadable-archive",
                               update, not_regular.substr(path.size())));
    return;
  }
  FileStamp stamp;
  if (files.Stat(path.c_str(), &stamp) && stamp.size >= kArchiveFileSizeLimit) {
    // Nothing of it is read, as launchers read nothing of it.
    findings.Add(UpdateFinding(
        "unreadable-archive", update,
        " is " + std::to_string(stamp.size) + " bytes; launchers read no "
            "archive of " + std::to_string(kArchiveFileSizeLimit) +
            " bytes or more"));
    return;
  }
  if (!file.checksum_read) {
    file.checksum_read = true;
    file.checksum_matches = VerifyChecksumFile(files, path.c_str());
  }
  if (!file.checksum_matches) {
    findings.Add(UpdateFinding(
        "bad-checksum", update,
        ": the checksum does not match; the file is damaged or not an "
        "archive"));
    return;
  }
  const char* failure =
      ReadEntryNames(files, "check", path, update.name, &update.entries);
  if (failure != nullptr && std::string(failure) == "Bad File ID") {
    update.entries.clear();
    if (!file.reader_sought) {
      file.reader_sought = true;
      for (const CheckedUpdate* other : file.updates) {
        std::vector<std::string> entries;
        if (other != &update && ReadEntryNames(files, "check", path,
                                               other->name, &entries) ==
                                    nullptr) {
          file.reader = other;
          break;
        }
      }
    }
    if (file.reader != nullptr) {
      findings.Add(UpdateFinding(
          "wrong-key", update,
          " was packed as update " + file.reader->name +
              "; launchers cannot unpack it for " + update.name +
              " (pack it again with --name " + update.name + ")"));
      return;
    }
    findings.Add(UpdateFinding(
        "wrong-key", update,
        " does not decrypt with this update name: it was packed under "
        "another one, or is no archive (pack it again with --name " +
            update.name + ")"));
    return;
  }
  const std::string index_path = path + kBlockIndexSuffix;
  if (files.Exists(index_path.c_str())) {
    BlockIndex index;
    std::string reason;
    if (!ReadBlockIndexFile(files, index_path.c_str(), &index, &reason) ||
        !IndexMatchesArchive(files, index, path.c_str(), update.name.c_str(),
                             &reason)) {
      findings.Add(UpdateFinding(
          "bad-index", update,
          kBlockIndexSuffix + std::string(" does not fit the archive: ") +
              reason + " (make it again with tarvolen-publish index)"));
    }
  }
  if (failure != nullptr) {
    // A failure within an entry leaves the entry's name last.
    const std::string entry =
        update.entries.empty()
            ? ""
            : " in entry " + PrintablePath(update.entries.back());
    findings.Add(UpdateFinding(
        "unreadable-archive", update,
        " cannot be read to its end: " + std::string(failure) + entry));
  } else {
    update.read_whole = true;
  }
  std::vector<NamedEntry> named;
  for (const std::string& entry : update.entries) {
    named.push_back({entry, update.name});
  }
  for (std::string& problem : EntryNameProblems(named, update.archive, incremental)) {
    Finding finding = SiteFinding(true, "entry-name", std::move(problem));
    finding.platforms = update.platforms;
    finding.names_platforms = false;  // refused on every platform
    finding.update = update.name;
    finding.archive = update.archive;
    findings.Add(std::move(finding));
  }
}

}  // namespace

std::vector<PlatformIdentity> DefaultPlatforms() {
  return {{"Win32", "x86"}, {"Linux", "x86_64"}, {"Linux", "arm64"}};
}

bool ParsePlatforms(const std::string& text,
                    std::vector<PlatformIdentity>* platforms,
                    std::string* error) {
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma - start);
    const size_t slash = item.find('/');
    PlatformIdentity identity;
    if (slash != std::string::npos) {
      identity = {item.substr(0, slash), item.substr(slash + 1)};
    }
    auto name_ok = [](const std::string& name) {
      return !name.empty() && name.size() <= 9 &&
             std::all_of(name.begin(), name.end(), IsNameByte);
    };
    if (slash == std::string::npos || !name_ok(identity.os) ||
        !name_ok(identity.arch)) {
      *error =
          "--platform takes OS/ARCH such as Linux/x86_64 (names of 1 "
          "to 9 characters), not " +
          item;
      return false;
    }
    platforms->push_back(identity);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

SiteCheck CheckSite(const std::string& site,
                    const std::vector<PlatformIdentity>& platforms,
                    bool incremental, bool other_platforms) {
  SiteCheck check;
  check.platforms = platforms;
  Findings findings;
  std::vector<std::string> labels;
  for (const PlatformIdentity& platform : platforms) {
    labels.push_back(platform.Label());
  }
  const std::string command_path = site + "/" + kCommandFile;
  std::string text;
  std::string error;
  if (!ReadRegularFile(command_path, kCommandFileReadLimit, &text, &error)) {
    findings.Add(SiteFinding(true, "no-command-file", error));
    check.findings = findings.Take(labels);
    return check;
  }

  std::vector<std::string> known;
  auto know = [&](const PlatformIdentity& platform) {
    for (std::string& word : CommandFileKeywords(platform.Names())) {
      if (std::find(known.begin(), known.end(), word) == known.end()) {
        known.push_back(std::move(word));
      }
    }
  };
  for (const PlatformIdentity& platform : platforms) know(platform);
  for (const PlatformIdentity& platform : kKnownPlatforms) know(platform);
  CheckLines(command_path, known, findings);

  UpdateIndex updates(&check.updates);
  for (const PlatformIdentity& platform : platforms) {
    LauncherReading reading;
    ReadAsLauncher(command_path, platform.Names(), &reading);
    CheckReading(platform.Label(), reading, findings);
    for (const std::string& name : reading.updates) {
      AddPlatform(updates.Of(name), platform.Label());
    }
    check.readings.push_back(std::move(reading));
  }
  // Archives that only lines for other platforms name.
  for (const SiteUpdate& line_update :
       other_platforms ? SiteUpdates(text) : std::vector<SiteUpdate>()) {
    bool added = false;
    CheckedUpdate& update = updates.Of(line_update.name, &added);
    if (!added) continue;
    // Distinct keywords give distinct tags.
    for (const std::string& keyword : line_update.keywords) {
      update.platforms.push_back(keyword == "update"
                                     ? kOtherPlatforms
                                     : keyword.substr(0, keyword.rfind('-')));
    }
  }

  // Each archive file with the updates that name it; every later one is
  // reported beside the first.
  std::map<std::string, ArchiveFile> archive_files;
  for (const CheckedUpdate& update : check.updates) {
    std::vector<const CheckedUpdate*>& sharing =
        archive_files[update.archive].updates;
    sharing.push_back(&update);
    if (sharing.size() == 1) continue;
    const CheckedUpdate& a = *sharing.front();
    const CheckedUpdate& b = update;
    Finding finding = SiteFinding(
        true, "shared-archive",
        "updates " + a.name + " and " + b.name + " share " + a.archive +
            " but would decrypt it with different keys; one of them "
            "cannot unpack it");
    finding.platforms = a.platforms;
    for (const std::string& label : b.platforms) {
      if (std::find(finding.platforms.begin(), finding.platforms.end(),
                    label) == finding.platforms.end()) {
        finding.platforms.push_back(label);
      }
    }
    finding.archive = a.archive;
    findings.Add(std::move(finding));
  }

  std::unique_ptr<Files> files = NewNativeFiles();
  for (CheckedUpdate& update : check.updates) {
    CheckArchive(*files, site, incremental, archive_files[update.archive],
                 update, findings);
  }

  // Side by side as each launcher installs them.
  for (size_t p = 0; p < platforms.size(); ++p) {
    std::vector<std::string> names;
    std::vector<const std::vector<std::string>*> entries;
    for (const std::string& name : check.readings[p].updates) {
      const CheckedUpdate& update = updates.Of(name);
      if (std::find(entries.begin(), entries.end(), &update.entries) !=
          entries.end()) {
        continue;  // named twice
      }
      names.push_back(update.name);
      entries.push_back(&update.entries);
    }
    for (std::string& problem : InstalledTogetherProblems(names, entries, incremental)) {
      Finding finding = SiteFinding(true, "entry-name", std::move(problem));
      finding.platforms = {labels[p]};
      findings.Add(std::move(finding));
    }
  }
  check.findings = findings.Take(labels);
  return check;
}

}  // namespace tarvolen::publish
