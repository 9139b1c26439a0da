/*
 * Turns a list of archive entry names into messages, in one pass over the entries. Each name goes
 * through the path check, then the check against the launcher's own files. Only a name that passes
 * both is compared, by its Windows key, with the earlier ones.
 */
#include "publish/entry_names.h"

#include <map>

#include "util/own_files.h"
#include "util/path_guard.h"
#include "util/text.h"

namespace tarvolen::publish {

namespace {

// How Windows tells names apart: letter case and the separator do not count.
std::string WindowsKey(const std::string& name) {
  std::string key = name;
  AsciiLowerInPlace(&key);
  for (char& c : key) {
    if (c == '\\') c = '/';
  }
  return key;
}

// Keeps the letter case, unlike WindowsKey, so two names with one key but different results here
// differ in case.
std::string Separated(const std::string& name) {
  std::string text = name;
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

std::string Shown(const NamedEntry& entry) {
  std::string text = PrintablePath(entry.name);
  if (!entry.update.empty()) text += " (update " + entry.update + ")";
  return text;
}

}  // namespace

std::vector<std::string> EntryNameProblems(
    const std::vector<NamedEntry>& entries, const std::string& archive,
    bool incremental) {
  std::vector<std::string> problems;
  OwnFiles own = ShippedOwnFiles();
  own.archive = archive;
  own.entries_may_replace_executable = incremental;
  own.set_aside_names = incremental;
  std::map<std::string, const NamedEntry*> first_of_key;
  for (const NamedEntry& entry : entries) {
    if (PathFault fault = FindPathFault(entry.name);
        fault != PathFault::kNone) {
      problems.push_back(std::string("entry name ") + PathFaultText(fault) +
                         ": " + Shown(entry));
      continue;
    }
    if (NamesOwnFile(own, OwnFileUse::kEntry, entry.name)) {
      problems.push_back("entry name is one of the launcher's own files: " +
                         Shown(entry));
      continue;
    }
    // emplace keeps the first entry of a key: of A.txt, a.txt and a.TXT, the later two are each
    // paired with A.txt.
    auto [it, added] = first_of_key.emplace(WindowsKey(entry.name), &entry);
    // A repeated name, or data/a beside data\a, is no case difference and passes.
    if (!added && Separated(it->second->name) != Separated(entry.name)) {
      problems.push_back(
          "entry names differ only in letter case (one file on Windows): " +
          Shown(*it->second) + " and " + Shown(entry));
    }
  }
  return problems;
}

}  // namespace tarvolen::publish
