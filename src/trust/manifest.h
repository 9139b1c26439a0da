#ifndef TARVOLEN_TRUST_MANIFEST_H_
#define TARVOLEN_TRUST_MANIFEST_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "trust/signature.h"
#include "util/own_file_names.h"
#include "verify/file_digest.h"

namespace tarvolen {

// The signed list of what the download servers hold is served and kept
// next to the main command file as kManifestFile (util/own_file_names.h).

// The largest manifest read or downloaded, in bytes.
inline constexpr int64_t kManifestMaxSize = 1024 * 1024;

// The largest serial number and file size a manifest can give (18 digits).
inline constexpr int64_t kManifestMaxNumber = 999999999999999999;

// One file line: a file's name, SHA-256 and size.
struct ManifestFile {
  std::string name;
  FileDigest digest;
};

// What a manifest says. The format line, each line's syntax and the order
// of the file lines are fixed; see ParseManifest.
struct Manifest {
  int64_t serial = 0;
  int64_t expires = 0;  // seconds since 1970-01-01T00:00:00Z
  // The site the manifest was signed for; empty when it has no site line.
  std::string site;
  std::vector<ManifestFile> files;  // in ascending byte order of name
  Signature signature{};
  // The bytes the signature covers: every line before the signature line.
  size_t signed_size = 0;

  // The file line of `name` (exact, case-sensitive), or null.
  const ManifestFile* Find(std::string_view name) const;
};

// Reads a whole manifest:
//
//   tarvolen-manifest 1
//   serial <decimal>
//   expires <YYYY-MM-DDTHH:MM:SSZ>
//   site <name>                                              (optional)
//   file <64 lower-case hex digits> <decimal size> <name>    (any number)
//   signature <128 lower-case hex digits>
//
// Every line ends in a single line feed and holds single spaces only;
// decimals have 1 to 18 digits and no leading zero (but "0"); a name is 1 to
// 255 characters of A-Z a-z 0-9 . _ - starting with a letter or digit, and
// the names ascend strictly in byte order. At most kManifestMaxSize bytes,
// lines at most 1024 bytes. Anything else returns false with `error` set to
// the reason ("line 3: bad expires line"); `manifest` is then unspecified.
// Checks no signature, and takes any site. Any thread.
bool ParseManifest(std::string_view text, Manifest* manifest,
                   std::string* error);

// True when `text` is a name as the manifest's lines give one: 1 to 255
// characters of A-Z a-z 0-9 . _ -, beginning with a letter or a digit.
bool IsManifestName(std::string_view text);

// True when one of `keys` made `manifest`'s signature over the first
// `manifest.signed_size` bytes of `text`, the text it was parsed from.
bool ManifestSignedBy(std::string_view text, const Manifest& manifest,
                      std::span<const PublicKey> keys);

// The signed lines of `manifest` as ParseManifest reads them (its files
// must already be sorted and valid, its site empty or a valid name):
// everything but the signature line.
std::string ManifestSignedText(const Manifest& manifest);

// The signature line for `signature`, with its line end.
std::string ManifestSignatureLine(const Signature& signature);

}  // namespace tarvolen

#endif  // TARVOLEN_TRUST_MANIFEST_H_
