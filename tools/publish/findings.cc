/*
 * Merges repeated findings by a text key made of every field but the platforms and
 * names_platforms. The map index_ leads from a key to a position in held_, so the vector keeps the
 * order of arrival while the map finds repeats. Add fills both together; Take edits the messages,
 * moves the vector out and clears both.
 */
#include "publish/findings.h"

#include <algorithm>
#include <utility>

#include "publish/distinct_list.h"

namespace tarvolen::publish {

Finding SiteFinding(bool error, const char* kind, std::string message) {
  Finding finding;
  finding.error = error;
  finding.kind = kind;
  finding.message = std::move(message);
  return finding;
}

void FindingList::Add(Finding finding) {
  // The finding whatever its platforms.
  std::string key = std::string(finding.error ? "E" : "W") + '\0' +
                    finding.kind + '\0' + finding.message + '\0' +
                    finding.update + '\0' + finding.archive + '\0' +
                    std::to_string(finding.line);
  // For a key already present, emplace changes nothing and `it` gives the earlier position. For a
  // new one, held_.size() is the position the push_back below fills.
  auto [it, added] = index_.emplace(std::move(key), held_.size());
  if (added) {
    held_.push_back(std::move(finding));
    return;
  }
  Finding& held = held_[it->second];
  for (std::string& platform : finding.platforms) {
    AppendIfAbsent(std::move(platform), &held.platforms);
  }
}

std::vector<Finding> FindingList::Take(
    const std::vector<std::string>& checked) {
  for (Finding& finding : held_) {
    // Equal counts and every label being in `checked` mean all platforms, as long as neither list
    // repeats a label.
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
  std::vector<Finding> taken = std::move(held_);
  held_.clear();
  index_.clear();
  return taken;
}

}  // namespace tarvolen::publish
