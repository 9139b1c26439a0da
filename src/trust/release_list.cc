/*
 * Reads and writes the text list of a site's staged release and channels. ParseReleaseList takes
 * one line at a time off the front of the text, splits it into keyword, first field and path, and
 * checks each part before storing it. The first fault ends the parse with its line number.
 * ReleaseListText writes the same form back but checks nothing, so its caller must pass a valid,
 * sorted list.
 */
#include "trust/release_list.h"

#include <algorithm>
#include <cstdint>

#include "util/decimal.h"

namespace tarvolen {

namespace {

constexpr std::string_view kFormatLine = "tarvolen-releases 1";
constexpr size_t kMaxPathSize = 200;
constexpr size_t kMaxChannelNameSize = 64;

bool IsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

// Splits `line` at its first space into `first` and `rest`.
bool SplitAtSpace(std::string_view line, std::string_view* first,
                  std::string_view* rest) {
  // Only the first space splits. In "rollout 5  next/" the second space stays at the front of the
  // path, which IsReleasePath then refuses.
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return false;
  *first = line.substr(0, space);
  *rest = line.substr(space + 1);
  return true;
}

bool ParseShare(std::string_view text, int* share) {
  int64_t value = 0;
  // The limit is checked before the cast, so the value fits an int.
  if (!ParseDecimal(text, &value) || value > 100) return false;
  *share = static_cast<int>(value);
  return true;
}

}  // namespace

const Channel* ReleaseList::FindChannel(std::string_view name) const {
  for (const Channel& channel : channels) {
    if (channel.name == name) return &channel;
  }
  return nullptr;
}

bool IsReleasePath(std::string_view text) {
  if (text.empty() || text.size() > kMaxPathSize || text.back() != '/') {
    return false;
  }
  size_t start = 0;
  while (start < text.size()) {
    // The text is known to end in "/", so a slash is found for each part. "beta/2/" gives "beta"
    // and "2"; "a//" gives an empty second part, which is no manifest name.
    const size_t slash = text.find('/', start);
    if (!IsManifestName(text.substr(start, slash - start))) return false;
    start = slash + 1;
  }
  return true;
}

bool IsChannelName(std::string_view text) {
  return !text.empty() && text.size() <= kMaxChannelNameSize &&
         std::all_of(text.begin(), text.end(), IsNameCharacter);
}

bool ParseReleaseList(std::string_view text, ReleaseList* list,
                      std::string* error) {
  *list = ReleaseList();
  int number = 0;
  // Captures `number` by reference, so a reason carries the line reached when it is called.
  auto fail = [&](const char* reason) {
    *error = "line " + std::to_string(number) + ": " + reason;
    return false;
  };
  while (!text.empty()) {
    ++number;
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return fail("no line end");
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (number == 1) {
      if (line != kFormatLine) return fail("not a tarvolen-releases 1 list");
      continue;
    }
    std::string_view keyword, rest, first, path;
    if (!SplitAtSpace(line, &keyword, &rest) ||
        !SplitAtSpace(rest, &first, &path)) {
      return fail("bad line");
    }
    // Checked before the keyword, so an unknown keyword with a bad path is reported as "bad path".
    if (!IsReleasePath(path)) return fail("bad path");
    if (keyword == "rollout") {
      if (list->rollout) return fail("second rollout line");
      StagedRelease staged{std::string(path), 0};
      if (!ParseShare(first, &staged.share)) return fail("bad share");
      list->rollout = staged;
    } else if (keyword == "channel") {
      if (!IsChannelName(first)) return fail("bad channel name");
      // Comparing with the last name is enough, as those before it already ascend; ">=" refuses a
      // repeated name too.
      if (!list->channels.empty() && list->channels.back().name >= first) {
        return fail("channel names out of order");
      }
      list->channels.push_back({std::string(first), std::string(path)});
    } else {
      return fail("bad line");
    }
  }
  // No line was read, so the text was empty. A format line alone is a valid list without releases.
  if (number == 0) {
    *error = "empty";
    return false;
  }
  return true;
}

std::string ReleaseListText(const ReleaseList& list) {
  std::string text = std::string(kFormatLine) + "\n";
  if (list.rollout) {
    text += "rollout " + std::to_string(list.rollout->share) + " " +
            list.rollout->path + "\n";
  }
  for (const Channel& channel : list.channels) {
    text += "channel " + channel.name + " " + channel.path + "\n";
  }
  return text;
}

}  // namespace tarvolen
