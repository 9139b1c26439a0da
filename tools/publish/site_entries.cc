/*
 * Reads which updates a site's command file names, lists the entries of one archive, and finds
 * entry names of different updates that clash when all are installed on Windows. The three
 * functions share no state. The lists ReadEntryNames fills have the form InstalledTogetherProblems
 * takes, one list for each update and in the same order. The command file and the archives are
 * only read.
 */
#include "publish/site_entries.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "archive/archive_name.h"
#include "archive/archive_reader.h"
#include "publish/entry_names.h"
#include "publish/tool_reporting.h"
#include "util/own_files.h"
#include "util/path_guard.h"
#include "util/text.h"

namespace tarvolen::publish {

namespace {

// Collects the entry names, unpacking (and so checking) every entry.
class NameReader final : public ArchiveReader {
 public:
  // Keeps a reference to `*names`, so the vector must exist and outlive the reader. Names are
  // added to what it already holds.
  NameReader(Files& files, Reporter& reporter, const std::string& path,
             const std::string& update, std::vector<std::string>* names)
      : ArchiveReader(files, reporter, path.c_str(), update.c_str()),
        names_(*names) {}

  void BeginEntry(const char* name) override { names_.push_back(name); }
  void WriteEntry(const unsigned char*, int) override {}
  void EndEntry() override {}

 private:
  std::vector<std::string>& names_;
};

// How Windows tells names apart: letter case and the separator do not count.
std::string WindowsKey(const std::string& name) {
  // Turns "Maps\Harbor.MAP" into "maps/harbor.map". Only ASCII letters are folded; others still
  // tell names apart.
  std::string key = name;
  AsciiLowerInPlace(&key);
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

}  // namespace

// Gives one element for each archive, in the order the text first names them, with the distinct
// lower-case keywords that name it.
std::vector<SiteUpdate> SiteUpdates(const std::string& text) {
  std::vector<SiteUpdate> updates;
  // Holds positions, not pointers, because push_back may move the elements.
  std::map<std::string, size_t> by_archive;  // into updates
  std::set<std::string> keyed;               // archive, NUL, keyword of a line
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Drops the CR of a CRLF line end; without a CR, find gives npos and the line stays whole.
    line = line.substr(0, line.find('\r'));
    if (line.empty() || line[0] == ';') continue;
    std::istringstream words(line);
    std::string keyword, argument;
    // A line needs a keyword and an argument; further words are ignored.
    if (!(words >> keyword >> argument)) continue;
    AsciiLowerInPlace(&keyword);
    std::vector<std::string> parts;
    std::istringstream pieces(keyword);
    for (std::string part; std::getline(pieces, part, '-');) {
      parts.push_back(part);
    }
    // "win32-x86-update" has three parts and passes; "linux--update" has an empty one and does
    // not.
    const bool qualified = parts.size() == 3 && !parts[0].empty() &&
                           !parts[1].empty() && parts[2] == "update";
    if (keyword != "update" && !qualified) continue;
    const std::string archive = ArchiveLocalName(argument.c_str());
    // emplace leaves an archive already seen alone, so the first spelling of the update's name is
    // kept.
    auto [at, added] = by_archive.emplace(archive, updates.size());
    if (added) {
      updates.push_back({archive, argument, {keyword}});
      keyed.insert(archive + '\0' + keyword);
      continue;
    }
    if (keyed.insert(archive + '\0' + keyword).second) {
      updates[at->second].keywords.push_back(keyword);
    }
  }
  return updates;
}

const char* ReadEntryNames(Files& files, const char* command,
                           const std::string& path,
                           const std::string& update_name,
                           std::vector<std::string>* entries) {
  ToolReporting reporting(files, command);
  // Declared after `reporting`, whose reporter it uses, so it is destroyed first.
  NameReader reader(files, reporting.reporter(), path, update_name, entries);
  return reader.ExtractArchive();
}

// `entries[i]` belongs to `updates[i]` and must not be null. Each name is compared with those of
// earlier updates under the same Windows key, so a pair is met once.
std::vector<std::string> InstalledTogetherProblems(
    const std::vector<std::string>& updates,
    const std::vector<const std::vector<std::string>*>& entries,
    bool incremental) {
  std::vector<std::string> problems;
  // The entries of the updates before, by the name Windows gives them, with
  // the update each comes from.
  std::map<std::string, std::vector<std::pair<NamedEntry, size_t>>> earlier;
  OwnFiles own = ShippedOwnFiles();
  own.entries_may_replace_executable = incremental;
  own.set_aside_names = incremental;
  for (size_t i = 0; i < updates.size(); ++i) {
    for (const std::string& name : *entries[i]) {
      if (FindPathFault(name) != PathFault::kNone ||
          NamesOwnFile(own, OwnFileUse::kEntry, name)) {
        continue;  // refused on its own
      }
      const NamedEntry entry{name, updates[i]};
      auto& same_file = earlier[WindowsKey(name)];
      for (const auto& [other, from] : same_file) {
        // Two names within one update are no clash between updates.
        if (from == i) continue;
        // A message when the two are spelt differently.
        for (std::string& problem : EntryNameProblems({other, entry}, "")) {
          problems.push_back(std::move(problem));
        }
      }
      // Added after the loop, which would otherwise walk a vector that is growing.
      same_file.emplace_back(entry, i);
    }
  }
  return problems;
}

}  // namespace tarvolen::publish
