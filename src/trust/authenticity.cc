/*
 * Judges what a run has downloaded. AcceptManifest puts a manifest through a row of checks and
 * stops at the first that fails; files are then compared by digest with the lines of a manifest.
 * The two download checks wrap these functions: one judges a fetched manifest, together with a
 * companion file when it has one, the other judges archives against a manifest already in hand.
 * Accepting a manifest leaves the recorded serial as it was, so RecordSerial has to be called
 * separately to raise it.
 */
#include "trust/authenticity.h"

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "report/reporter.h"
#include "trust/serial_state.h"
#include "trust/utc_time.h"
#include "util/deployment_settings.h"
#include "verify/file_digest.h"

namespace tarvolen {

namespace {

// Reads up to `limit` + 1 bytes of the file, so a longer one shows.
bool ReadCapped(Files& files, const char* path, int64_t limit,
                std::string* text) {
  std::unique_ptr<File> file = files.Open(path, "rb");
  if (file == nullptr) return false;
  // The string needs its full size before the read, because Read fills it in place; the later
  // resize cuts it to the bytes that came. A file longer than `limit` still returns true, with
  // `limit` + 1 bytes of text.
  text->assign(static_cast<size_t>(limit) + 1, '\0');
  size_t size = file->Read(text->data(), text->size());
  if (file->Failed()) return false;
  text->resize(size);
  return true;
}

}  // namespace

// With a key count of 0 the loop does not run and the list is empty.
std::vector<PublicKey> BuiltInPublicKeys() {
  std::vector<PublicKey> keys;
  for (int i = 0; i < deployment::kPublicKeyCount; ++i) {
    PublicKey key;
    for (size_t b = 0; b < key.size(); ++b)
      key[b] = deployment::kPublicKeys[i][b];
    keys.push_back(key);
  }
  return keys;
}

// Parsing comes before the signature check because that check takes the parsed manifest too.
// `*manifest` may therefore be filled even when the result is false; use it only after true.
bool AcceptManifest(const ManifestJudge& judge, const char* path,
                    const char* label, Manifest* manifest) {
  Reporter& reporter = judge.reporter;
  std::string text;
  if (!ReadCapped(judge.files, path, kManifestMaxSize, &text)) {
    ReportProblem(reporter, "Warning: Cannot read %s", label);
    return false;
  }
  std::string error;
  if (!ParseManifest(text, manifest, &error)) {
    ReportProblem(reporter, "Warning: %s is malformed: %s", label,
                  error.c_str());
    return false;
  }
  // The site, expiry and serial are looked at only past this point, so the problem lines that
  // quote them quote a signed manifest.
  if (!ManifestSignedBy(text, *manifest, judge.keys)) {
    ReportProblem(reporter, "Warning: %s is not signed by a built-in key",
                  label);
    return false;
  }
  if (!judge.site_name.empty() && manifest->site != judge.site_name) {
    // A string_view need not end in a null character, which "%s" relies on, hence the copy.
    const std::string wanted(judge.site_name);
    if (manifest->site.empty()) {
      ReportProblem(reporter, "Warning: %s names no site, not site %s", label,
                    wanted.c_str());
    } else {
      ReportProblem(reporter, "Warning: %s is for site %s, not site %s",
                    label, manifest->site.c_str(), wanted.c_str());
    }
    return false;
  }
  if (judge.clock.UtcSeconds() > manifest->expires) {
    ReportProblem(reporter, "Warning: %s expired at %s", label,
                  FormatUtcTime(manifest->expires).c_str());
    return false;
  }
  // The test is whether a lowest serial is set, not its value: a set 0 still keeps the state from
  // being read.
  const int64_t accepted =
      judge.lowest_serial ? *judge.lowest_serial
                          : ReadAcceptedSerial(judge.files, judge.serial_state);
  // An equal serial passes, so the same manifest can be accepted run after run: with 7 accepted
  // before, 7 passes and 6 is refused.
  if (manifest->serial < accepted) {
    ReportProblem(reporter,
                  "Warning: %s has serial %s, lower than serial %s accepted "
                  "before",
                  label, std::to_string(manifest->serial).c_str(),
                  std::to_string(accepted).c_str());
    return false;
  }
  return true;
}

void RecordSerial(Files& files, Reporter& reporter, const Manifest& manifest,
                  const SerialStateFiles& state) {
  // Compares with the state again, since a manifest judged by `lowest_serial` was never measured
  // against it. With 7 recorded, 5 and 7 write nothing and 8 is written.
  if (manifest.serial <= ReadAcceptedSerial(files, state)) return;
  if (!WriteAcceptedSerial(files, manifest.serial, state)) {
    ReportProblem(reporter, "Warning: Could not write %s", state.state);
  }
}

bool MatchesManifest(Files& files, Reporter& reporter, const Manifest& manifest,
                     const char* name) {
  return MatchesManifestAt(files, reporter, manifest, name, name, name);
}

// `name` picks the manifest line, `path` the bytes to digest and `label` only the wording, so a
// download can be judged while still under a temporary name.
bool MatchesManifestAt(Files& files, Reporter& reporter,
                       const Manifest& manifest, const char* name,
                       const char* path, const char* label) {
  const ManifestFile* listed = manifest.Find(name);
  if (listed == nullptr) {
    ReportProblem(reporter, "Warning: %s is not listed in %s", label,
                  kManifestFile);
    return false;
  }
  FileDigest digest;
  if (!DigestFile(files, path, &digest)) return false;
  if (digest != listed->digest) {
    ReportProblem(reporter, "Warning: %s does not match %s", label,
                  kManifestFile);
    return false;
  }
  return true;
}

std::string ManifestDownloadCheck::LabelOf(const char* local_name) const {
  if (!label_.empty()) return label_;
  return std::string("downloaded file ") + local_name;
}

bool ManifestDownloadCheck::AllowsSize(const char* local_name, int64_t size) {
  if (size <= kManifestMaxSize) return true;
  ReportProblem(judge_.reporter, "Warning: %s is larger than %s bytes",
                LabelOf(local_name).c_str(),
                std::to_string(kManifestMaxSize).c_str());
  return false;
}

// The digest goes unused, as a manifest is judged by its content. The parsed manifest is dropped
// on return, so a caller that needs it must read the file again. The companion is compared with
// this new manifest, not with one accepted earlier.
bool ManifestDownloadCheck::Accepts(const char* local_name, const char* path,
                                    Copy copy, const FileDigest*) {
  if (copy == Copy::kLocal) return true;  // never asked: no check size
  const std::string label = LabelOf(local_name);
  Manifest manifest;
  if (!AcceptManifest(judge_, path, label.c_str(), &manifest)) return false;
  if (!companion_) return true;
  const std::string companion_label =
      std::string("downloaded file ") + companion_->name;
  return MatchesManifestAt(judge_.files, judge_.reporter, manifest,
                           companion_->name, companion_->path,
                           companion_label.c_str());
}

const ManifestFile* ArchiveDownloadCheck::Listed(const char* local_name) {
  const ManifestFile* listed = manifest_.Find(local_name);
  if (listed == nullptr) {
    ReportProblem(reporter_, "Warning: %s is not listed in %s", local_name,
                  manifest_label_);
  }
  return listed;
}

// Only an upper bound: with 500 bytes listed, 501 is refused, while 300 passes here and is left to
// the digest comparison in Accepts.
bool ArchiveDownloadCheck::AllowsSize(const char* local_name, int64_t size) {
  const ManifestFile* listed = Listed(local_name);
  if (listed == nullptr) return false;
  if (size <= listed->digest.size) return true;
  ReportProblem(reporter_, "Warning: downloaded file %s is larger than %s says",
                local_name, manifest_label_);
  return false;
}

// Looks the name up without Listed, so asking for the size of an unlisted file adds no problem
// line.
int64_t ArchiveDownloadCheck::KnownSize(const char* local_name) {
  const ManifestFile* listed = manifest_.Find(local_name);
  return listed != nullptr ? listed->digest.size : -1;
}

bool ArchiveDownloadCheck::Accepts(const char* local_name, const char* path,
                                   Copy copy, const FileDigest* digest) {
  const ManifestFile* listed = Listed(local_name);
  if (listed == nullptr) return false;
  // Declared outside the condition because `digest` may point to it afterwards. A digest passed in
  // is used as it is, without reading the file; if none was given and the file cannot be read,
  // `digest` stays null and the file is reported as not matching.
  FileDigest read;
  if (digest == nullptr && DigestFile(files_, path, &read)) digest = &read;
  if (digest != nullptr && *digest == listed->digest) return true;
  ReportProblem(reporter_, "Warning: %s %s does not match %s",
                copy == Copy::kLocal ? "local file" : "downloaded file",
                local_name, manifest_label_);
  return false;
}

}  // namespace tarvolen
