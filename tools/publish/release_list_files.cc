/*
 * Turns the release options of a command line into a ReleaseList, judges the folders it names and
 * writes it out as a file of the site. The ReleaseList ties the steps together: TakeReleaseOptions
 * fills and sorts it, ReleasePaths yields its folders, each of which ReleasePairProblem can check,
 * and WriteReleaseListFile stores its text. The functions share no other state and report trouble
 * as text for the caller to print.
 */
#include "publish/release_list_files.h"

#include <algorithm>
#include <fstream>
#include <memory>

#include "platform/files.h"
#include "publish/regular_file.h"
#include "trust/manifest.h"
#include "trust/utc_time.h"
#include "util/decimal.h"
#include "util/own_file_names.h"
#include "verify/file_digest.h"

namespace tarvolen::publish {

// Walks the words once and copies those it does not know to `rest`. For {"--serial", "5",
// "--rollout", "next/", "25", "site"} the staged release becomes next/ with 25 and {"--serial",
// "5", "site"} remains. On failure `arguments` is untouched, but `list` and `given` may already
// hold earlier options.
bool TakeReleaseOptions(std::vector<std::string>* arguments, ReleaseList* list,
                        bool* given, std::string* error) {
  *given = false;
  std::vector<std::string> rest;
  for (size_t i = 0; i < arguments->size(); ++i) {
    // The references into `arguments` stay valid because the vector is replaced only after the
    // loop.
    const std::string& argument = (*arguments)[i];
    if (argument == "--rollout") {
      // Both words must exist: with {"--rollout", "site"} the test is 0 + 2 >= 2, and the option
      // is refused before anything is read past the end.
      if (i + 2 >= arguments->size()) {
        *error = "--rollout takes PATH SHARE";
        return false;
      }
      const std::string& path = (*arguments)[i + 1];
      const std::string& share_text = (*arguments)[i + 2];
      int64_t share = 0;
      if (list->rollout) {
        *error = "give --rollout once";
        return false;
      }
      if (!IsReleasePath(path)) {
        *error =
            "--rollout takes a folder of the site such as next/ (names of "
            "A-Z a-z 0-9 . _ -, each followed by /), not " +
            path;
        return false;
      }
      if (!ParseDecimal(share_text, &share) || share > 100) {
        *error = "--rollout takes a share of 0 to 100, not " + share_text;
        return false;
      }
      list->rollout = StagedRelease{path, static_cast<int>(share)};
      *given = true;
      // Skips PATH and SHARE; the loop's own step then passes the option word.
      i += 2;
    } else if (argument == "--channel") {
      // A missing word becomes an empty value, so it gets the same message as a malformed one.
      const std::string value =
          i + 1 < arguments->size() ? (*arguments)[i + 1] : "";
      // Splits at the first equals sign: beta=beta/ gives the name beta and the path beta/.
      // Without a sign the whole value is the name and the path stays empty, which IsReleasePath
      // refuses.
      const size_t equals = value.find('=');
      const std::string name = value.substr(0, equals);
      const std::string path =
          equals == std::string::npos ? "" : value.substr(equals + 1);
      if (!IsChannelName(name) || !IsReleasePath(path)) {
        *error =
            "--channel takes NAME=PATH (a name of A-Z a-z 0-9 . _ -, a "
            "folder such as beta/), not " +
            value;
        return false;
      }
      if (list->FindChannel(name) != nullptr) {
        *error = "--channel " + name + " given twice";
        return false;
      }
      list->channels.push_back({name, path});
      *given = true;
      ++i;
    } else {
      rest.push_back(argument);
    }
  }
  // Names are unique by now, so the sorted order, and with it the text of the list, does not
  // depend on the order of the options.
  std::sort(list->channels.begin(), list->channels.end(),
            [](const Channel& a, const Channel& b) { return a.name < b.name; });
  *arguments = rest;
  return true;
}

// Runs the checks in a fixed order and returns the first problem. `serial` is set as soon as the
// manifest parses, so it is there even when a later check fails.
std::string ReleasePairProblem(const std::string& site, const std::string& path,
                               const PublicKey& key,
                               const std::string& site_name, int64_t now,
                               int64_t* serial) {
  // `path` must end in a slash: site and next/ make site/next/tarvolen.manifest.
  const std::string manifest_path = site + "/" + path + kManifestFile;
  std::string text;
  std::string error;
  if (!ReadRegularFile(manifest_path, kManifestMaxSize, &text, &error)) {
    return error;
  }
  Manifest manifest;
  if (!ParseManifest(text, &manifest, &error)) {
    return manifest_path + " is malformed: " + error;
  }
  *serial = manifest.serial;
  const PublicKey keys[] = {key};
  if (!ManifestSignedBy(text, manifest, keys)) {
    return manifest_path + " is not signed by this key";
  }
  if (manifest.site != site_name) {
    return manifest_path + " is for site " +
           (manifest.site.empty() ? "(none)" : manifest.site) +
           ", not the main site's " +
           (site_name.empty() ? "(none)" : site_name);
  }
  // A manifest that expires exactly at `now` still passes.
  if (manifest.expires < now) {
    return manifest_path + " expired at " + FormatUtcTime(manifest.expires);
  }
  const ManifestFile* listed = manifest.Find(kMainCommandFile);
  std::unique_ptr<Files> files = NewNativeFiles();
  FileDigest digest;
  const std::string command_path = site + "/" + path + kMainCommandFile;
  // The null test must come first, as the last operand reads through `listed`. An unlisted command
  // file, one that cannot be read and one with another digest share a message.
  if (listed == nullptr || !DigestFile(*files, command_path.c_str(), &digest) ||
      digest != listed->digest) {
    return command_path + " is not the file " + manifest_path + " lists";
  }
  return "";
}

bool WriteReleaseListFile(const std::string& site, const ReleaseList& list,
                          std::string* error) {
  const std::string path = site + "/" + kReleaseListFile;
  const std::string text = ReleaseListText(list);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes the buffer, so the stream is tested only afterwards. A failed open or write
  // also leaves it in a failed state, and this one test covers the three.
  file.close();
  if (!file) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

// Keeps duplicates: a list with next/ both staged and as a channel yields it twice.
std::vector<std::string> ReleasePaths(const ReleaseList& list) {
  std::vector<std::string> paths;
  if (list.rollout) paths.push_back(list.rollout->path);
  for (const Channel& channel : list.channels) paths.push_back(channel.path);
  return paths;
}

}  // namespace tarvolen::publish
