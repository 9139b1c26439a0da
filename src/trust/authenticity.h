#ifndef TARVOLEN_TRUST_AUTHENTICITY_H_
#define TARVOLEN_TRUST_AUTHENTICITY_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trust/manifest.h"
#include "trust/serial_state.h"
#include "trust/signature.h"
#include "verify/download_check.h"

namespace tarvolen {

class Clock;
class Files;
struct Reporter;

// What one run may trust of its downloads. Without built-in keys every
// download is trusted; with them, the main command file and the archives
// only as far as the accepted manifest vouches for them. Filled by the
// bootstrap stage; worker thread only.
struct Authenticity {
  bool keys_built_in = false;
  // The manifest accepted for this run.
  std::optional<Manifest> manifest;
  // The command file is the file the accepted manifest lists.
  bool command_file_verified = false;
  // What the archive checks' problem lines call the accepted manifest.
  std::string manifest_label = kManifestFile;
  // The site's command file of the run: "tarvolen.lc", or the kept copy of
  // a release the site's list names when the run takes that release.
  const char* command_file = kMainCommandFile;

  // Whether "tarvolen.lc" may be interpreted.
  bool CommandFileTrusted() const {
    return !keys_built_in || command_file_verified;
  }
};

// The public keys of the build's deployment settings: none, one or two.
std::vector<PublicKey> BuiltInPublicKeys();

// What judging a manifest works with. Not owned.
struct ManifestJudge {
  Files& files;
  Clock& clock;
  Reporter& reporter;
  std::span<const PublicKey> keys;
  // The site a manifest must be signed for (its "site" line); empty: any
  // site line, or none, is taken.
  std::string_view site_name;
  // The state whose serial a manifest may not go below.
  SerialStateFiles serial_state = kMainSerialState;
  // When set, the serial a manifest may not go below in place of the
  // state's (which is then not read): a release the site's list names keeps
  // its serials in a state of its own.
  std::optional<int64_t> lowest_serial = std::nullopt;
};

// Reads the manifest at `path` and accepts it (true, into `manifest`) only
// when it is at most kManifestMaxSize bytes, parses, is signed by one of the
// keys, names the judge's site (when the judge has one), has not expired
// (its expiry second is still good) and has a serial no lower than the one
// recorded in the judge's state, or than its lowest_serial when it has one
// (no other state is read). Otherwise reports a
// "Warning: " problem line that begins with `label` (the copy's name in
// messages) and says what was wrong, and returns false; a missing file is
// reported too. Records nothing.
bool AcceptManifest(const ManifestJudge& judge, const char* path,
                    const char* label, Manifest* manifest);

// Records `manifest`'s serial in `state` when it is higher than the one
// recorded there; a failure to write is a "Warning: " problem line naming
// the state file. No other state is touched.
void RecordSerial(Files& files, Reporter& reporter, const Manifest& manifest,
                  const SerialStateFiles& state = kMainSerialState);

// True when the file `name` in the working folder has the SHA-256 and size
// of its line in `manifest`. A file that cannot be read returns false
// silently; a mismatch or a missing line is a "Warning: " problem line.
bool MatchesManifest(Files& files, Reporter& reporter, const Manifest& manifest,
                     const char* name);

// MatchesManifest for the file at `path` judged as `name`'s line says, its
// problem lines naming it `label` ("downloaded file tarvolen.lc").
bool MatchesManifestAt(Files& files, Reporter& reporter,
                       const Manifest& manifest, const char* name,
                       const char* path, const char* label);

// A download kept under a temporary name that a manifest download must
// vouch for: its file name and where it is.
struct Companion {
  const char* name;
  const char* path;
};

// The check of a manifest download: a body over kManifestMaxSize bytes
// fails, and a download replaces the local copy only when AcceptManifest
// takes it and, with a companion, when its line for the companion's name
// matches the companion's file (MatchesManifestAt, labelled "downloaded
// file <name>"). Its problem lines call the download "downloaded file
// <local name>", or `label` when it is given.
class ManifestDownloadCheck final : public DownloadCheck {
 public:
  explicit ManifestDownloadCheck(const ManifestJudge& judge) : judge_(judge) {}
  ManifestDownloadCheck(const ManifestJudge& judge, Companion companion)
      : judge_(judge), companion_(companion) {}
  ManifestDownloadCheck(const ManifestJudge& judge, std::string label)
      : judge_(judge), label_(std::move(label)) {}
  ManifestDownloadCheck(const ManifestJudge& judge, Companion companion,
                        std::string label)
      : judge_(judge), companion_(companion), label_(std::move(label)) {}

  bool AllowsSize(const char* local_name, int64_t size) override;
  bool Accepts(const char* local_name, const char* path, Copy copy,
               const FileDigest* digest) override;

 private:
  std::string LabelOf(const char* local_name) const;

  const ManifestJudge& judge_;
  std::optional<Companion> companion_;
  std::string label_;
};

// The check of archive downloads: a file is current or may replace the
// local copy only when it has the SHA-256 and size of its manifest line;
// a body longer than that size fails at once, as does any body of a file
// the manifest does not list. The size it knows of a file is its line's.
// Its problem lines call the manifest `manifest_label`.
class ArchiveDownloadCheck final : public DownloadCheck {
 public:
  ArchiveDownloadCheck(Files& files, Reporter& reporter,
                       const Manifest& manifest, const char* manifest_label)
      : files_(files),
        reporter_(reporter),
        manifest_(manifest),
        manifest_label_(manifest_label) {}

  bool AllowsSize(const char* local_name, int64_t size) override;
  int64_t KnownSize(const char* local_name) override;
  bool Accepts(const char* local_name, const char* path, Copy copy,
               const FileDigest* digest) override;

 private:
  const ManifestFile* Listed(const char* local_name);

  Files& files_;
  Reporter& reporter_;
  const Manifest& manifest_;
  const char* manifest_label_;
};

}  // namespace tarvolen

#endif  // TARVOLEN_TRUST_AUTHENTICITY_H_
