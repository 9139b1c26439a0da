#ifndef TARVOLEN_TRUST_RELEASE_LIST_H_
#define TARVOLEN_TRUST_RELEASE_LIST_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trust/manifest.h"
#include "util/own_file_names.h"

namespace tarvolen {

// The releases a site offers beside its main one: a staged release taken by
// a share of the installations, and channels a player may choose. Each is a
// folder of the site, on the same servers, holding its own signed pair
// ("tarvolen.lc" and "tarvolen.manifest").
//
// The main manifest lists them with a file line for kReleaseListFile
// (util/own_file_names.h), a
// file of the site holding the list's text; the line's SHA-256 vouches for
// it. As with the object store, a file line keeps the manifest readable by
// launchers that know nothing of the list.

// The largest list read or downloaded, in bytes.
inline constexpr int64_t kReleaseListMaxSize = 64 * 1024;

struct StagedRelease {
  std::string path;  // "next/"
  int share = 0;     // percent of the installations, 0 to 100
  bool operator==(const StagedRelease&) const = default;
};

struct Channel {
  std::string name;  // "beta"
  std::string path;  // "beta/"
  bool operator==(const Channel&) const = default;
};

struct ReleaseList {
  std::optional<StagedRelease> rollout;
  std::vector<Channel> channels;  // in ascending byte order of name

  // The channel `name`, or null.
  const Channel* FindChannel(std::string_view name) const;
  bool operator==(const ReleaseList&) const = default;
};

// Reads a whole list:
//
//   tarvolen-releases 1
//   rollout <share 0 to 100> <path>          (at most one)
//   channel <name> <path>                    (any number)
//
// Every line ends in a single line feed and holds single spaces only; the
// share is a decimal without leading zero; a path is IsReleasePath; a
// channel name is IsChannelName and the names ascend strictly. Anything
// else returns false with `error` set to the reason ("line 2: bad share").
bool ParseReleaseList(std::string_view text, ReleaseList* list,
                      std::string* error);

// The text ParseReleaseList reads back as `list` (valid, channels sorted).
std::string ReleaseListText(const ReleaseList& list);

// True for a folder of the site as the list gives one: one or more
// IsManifestName parts, each followed by "/" ("next/", "beta/2/"), at most
// 200 characters.
bool IsReleasePath(std::string_view text);

// True for a channel's name: 1 to 64 characters of A-Z a-z 0-9 . _ -.
bool IsChannelName(std::string_view text);

}  // namespace tarvolen

#endif  // TARVOLEN_TRUST_RELEASE_LIST_H_
