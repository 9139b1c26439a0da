/*
 * Checks one site by reading its command file as the launcher of each given platform would, then
 * examining the archives those readings lead to. Readings fill an index over the result's updates,
 * lines for other platforms may add more, and the archive checks work on the combined list.
 * Findings from the steps gather in one FindingList, which is turned into the result at the end.
 */
#include "publish/site_check.h"

#include <utility>

#include "publish/command_file_lint.h"
#include "publish/distinct_list.h"
#include "publish/regular_file.h"
#include "publish/site_entries.h"

namespace tarvolen::publish {

namespace {

constexpr char kCommandFile[] = "tarvolen.lc";
constexpr char kOtherPlatforms[] = "other platforms";

// Reads the command file as the launcher of each platform of `check` would,
// keeping the readings and the updates each installs.
void ReadAsEachLauncher(const std::string& command_path, SiteCheck& check,
                        UpdateIndex& updates, FindingList& findings) {
  for (const PlatformIdentity& platform : check.platforms) {
    LauncherReading reading;
    ReadAsLauncher(command_path, platform.Names(), &reading);
    AddReadingFindings(platform.Label(), reading, findings);
    for (const std::string& name : reading.updates) {
      // A platform is noted once per update, even when several of its lines name the same one.
      AppendIfAbsent(platform.Label(), &updates.Of(name).platforms);
    }
    // Moved last, since the loop above still uses it. The readings keep the order of the
    // platforms, on which CheckSite relies.
    check.readings.push_back(std::move(reading));
  }
}

// Adds the updates that only lines for other platforms name, tagged with
// those lines' keywords (distinct keywords give distinct tags).
void AddUpdatesOfOtherPlatforms(const std::string& command_text,
                                UpdateIndex& updates) {
  for (const SiteUpdate& line_update : SiteUpdates(command_text)) {
    bool added = false;
    CheckedUpdate& update = updates.Of(line_update.name, &added);
    // Updates that a checked platform installs are in the index already and keep their platforms,
    // so this must run after ReadAsEachLauncher.
    if (!added) continue;
    for (const std::string& keyword : line_update.keywords) {
      // Cuts the keyword at its last dash: macosx-x86_64-update gives macosx-x86_64. A bare
      // "update" has no platform part and gets the general tag.
      update.platforms.push_back(keyword == "update"
                                     ? kOtherPlatforms
                                     : keyword.substr(0, keyword.rfind('-')));
    }
  }
}

}  // namespace

SiteCheck CheckSite(const std::string& site,
                    const std::vector<PlatformIdentity>& platforms,
                    bool incremental, bool other_platforms) {
  SiteCheck check;
  check.platforms = platforms;
  const std::vector<std::string> labels = PlatformLabels(platforms);
  FindingList findings;
  const std::string command_path = site + "/" + kCommandFile;
  std::string text;
  std::string error;
  // Returns with the platforms set but no readings, so callers cannot assume one reading per
  // platform.
  if (!ReadRegularFile(command_path, kCommandFileReadLimit, &text, &error)) {
    findings.Add(SiteFinding(true, "no-command-file", error));
    check.findings = findings.Take(labels);
    return check;
  }
  LintCommandFileLines(command_path, KnownKeywords(platforms), findings);
  // The index works on check.updates, so what it adds is what CheckArchives sees below.
  UpdateIndex updates(&check.updates);
  ReadAsEachLauncher(command_path, check, updates, findings);
  if (other_platforms) AddUpdatesOfOtherPlatforms(text, updates);
  CheckArchives(site, incremental, check.updates, findings);
  // Compares updates within one platform only, as archives for different platforms are not
  // installed side by side.
  for (size_t p = 0; p < platforms.size(); ++p) {
    CheckInstalledTogether(labels[p], check.readings[p].updates, updates,
                           incremental, findings);
  }
  check.findings = findings.Take(labels);
  return check;
}

}  // namespace tarvolen::publish
