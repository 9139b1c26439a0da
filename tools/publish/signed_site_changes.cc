/*
 * Words the finding about a signed site whose files changed, joining two lists of names into one
 * sentence.
 */
#include "publish/signed_site_changes.h"

#include "trust/manifest.h"

namespace tarvolen::publish {

namespace {

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    // For three names, i = 1 adds a comma and i = 2, the last, adds "and".
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace

std::string ChangedAfterSigning(const std::string& site,
                                const std::vector<std::string>& changed,
                                const std::vector<std::string>& unlisted) {
  std::string text = site + " was changed after it was signed: ";
  if (!changed.empty()) {
    text += Listed(changed) + (changed.size() == 1 ? " does" : " do") +
            " not match " + kManifestFile;
  }
  if (!unlisted.empty()) {
    // With a changed and b unlisted, the text runs "a does not match tarvolen.manifest, b is not
    // listed in it". The manifest is named here only when no changed file has named it before.
    text += (changed.empty() ? "" : ", ") + Listed(unlisted) +
            (unlisted.size() == 1 ? " is" : " are") + " not listed in " +
            (changed.empty() ? std::string(kManifestFile) : "it");
  }
  return text + "; sign it again (tarvolen-publish sign, with a higher serial)";
}

}  // namespace tarvolen::publish
