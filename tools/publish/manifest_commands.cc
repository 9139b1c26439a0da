// tarvolen-publish keygen and sign: the signed manifest that lets a
// launcher built with public keys trust what the servers hand it.

#include "publish/manifest_commands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive_format.h"
#include "archive/archive_name.h"
#include "delta/block_index.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "publish/commands.h"
#include "publish/index_files.h"
#include "publish/named_archives.h"
#include "publish/object_store_files.h"
#include "publish/options.h"
#include "publish/regular_file.h"
#include "publish/release_list_files.h"
#include "publish/signing_key.h"
#include "publish/site_files.h"
#include "trust/manifest.h"
#include "trust/object_store.h"
#include "trust/release_list.h"
#include "trust/utc_time.h"
#include "util/decimal.h"
#include "verify/file_digest.h"

namespace tarvolen::publish {

namespace fs = std::filesystem;

namespace {

// RunSign adds this name whatever the folder holds, so a site whose command file cannot be read is
// not signed.
constexpr char kCommandFile[] = "tarvolen.lc";

constexpr char kKeygenUsage[] =
    "usage: tarvolen-publish keygen --out PREFIX\n"
    "\n"
    "Makes a new Ed25519 key pair for signing tarvolen.manifest. The private\n"
    "key goes to PREFIX.key (PEM, readable by its owner only: keep it off\n"
    "the download servers), the public key to PREFIX.pub. Prints the public\n"
    "key as 64 hex digits, the form the launcher's build setting\n"
    "TARVOLEN_PUBLIC_KEYS takes. Never replaces an existing file.\n";

constexpr char kSignUsage[] =
    "usage: tarvolen-publish sign --key FILE --serial N --expires DATE\n"
    "       [--site NAME | --no-site] [--objects]\n"
    "       [--rollout PATH SHARE] [--channel NAME=PATH]... SITE_DIR\n"
    "\n"
    "Writes SITE_DIR/tarvolen.manifest: the SHA-256 and size of\n"
    "SITE_DIR/tarvolen.lc, of every archive (qar...qar) in SITE_DIR and of\n"
    "every block index (qar...qar.blocks, see index), which must describe\n"
    "the archive beside it; the serial N (0 to 999999999999999999) and the\n"
    "expiry DATE in UTC as YYYY-MM-DDTHH:MM:SSZ (e.g. 2027-01-31T00:00:00Z),\n"
    "signed with the private key FILE made by keygen. With --site, the\n"
    "manifest names the site NAME (A-Z a-z 0-9 . _ -, starting with a letter\n"
    "or digit), which a launcher built with TARVOLEN_SITE_NAME must match.\n"
    "When the site's manifest names a site, give --site with that name (or\n"
    "another, to move the site), or --no-site to sign without one: sign\n"
    "refuses to drop the site line unasked, since launchers built for the\n"
    "site would refuse the manifest.\n"
    "Sign again after every change to the site, with a higher serial, and\n"
    "before the expiry: launchers refuse a manifest once it expires or when\n"
    "its serial is lower than one they accepted before. N may not be lower\n"
    "than the serial of the site's manifest, nor equal to it unless the file\n"
    "lines stay the same (a new expiry or site for the same files).\n"
    "With --objects, the site gets its object store: every archive and block\n"
    "index listed is also put under SITE_DIR/objects/ as <sha256>.qar or\n"
    "<sha256>.blocks (a hard link where the file system allows, else a\n"
    "copy), and the manifest lists SITE_DIR/tarvolen.objects, which tells\n"
    "launchers with keys to fetch those names, which any cache may keep.\n"
    "Upload objects/ and the archives first, tarvolen.lc and\n"
    "tarvolen.manifest last. Each sign run on a site with objects/ is\n"
    "recorded in SITE_DIR/tarvolen-publish.history for prune.\n"
    "With --rollout, launchers with keys whose installation falls in SHARE\n"
    "percent (0 to 100) take the staged release in SITE_DIR/PATH (next/);\n"
    "with --channel, launchers set to channel NAME take the release in\n"
    "SITE_DIR/PATH (beta/). Each PATH must hold tarvolen.lc and a\n"
    "tarvolen.manifest signed with the same key for the same site, and a\n"
    "serial above N, or launchers do not take it. The manifest lists\n"
    "SITE_DIR/tarvolen.releases, which names them; sign without these\n"
    "options drops them. Changing only them keeps the file lines, so N may\n"
    "stay the site's serial.\n";

// The archive files in `site`, by name.
std::vector<std::string> SiteArchives(const std::string& site,
                                      std::string* error) {
  return SiteFileNames(site, IsArchiveFileName, error);
}

// The reason for a failure is dropped: the caller treats a manifest it cannot read like one that
// is not there.
bool ReadText(const std::string& path, size_t limit, std::string* text) {
  std::string error;
  return ReadRegularFile(path, limit, text, &error);
}

// Writes the whole text beside `path` and then renames it, so that a reader of `path` meets the
// old text or the new one, not a part. On failure the temporary file is removed and `path` is left
// alone.
bool WriteThroughTemporary(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closed before the test because close writes out what is still buffered; the one test then
    // covers opening, writing and that last flush.
    file.close();
    if (!file) {
      fs::remove(temporary);
      return false;
    }
  }
  std::error_code failure;
  fs::rename(temporary, path, failure);
  if (failure) fs::remove(temporary);
  return !failure;
}

// In UTC seconds, the same scale as Manifest::expires, so the two can be compared directly.
int64_t Now() { return NewNativeClock()->UtcSeconds(); }

// The file lines but that of the release list, which may change under the
// same serial: the releases it names have serials of their own.
std::vector<ManifestFile> ReleasedFileLines(const Manifest& manifest) {
  std::vector<ManifestFile> lines;
  for (const ManifestFile& file : manifest.files) {
    if (file.name != kReleaseListFile) lines.push_back(file);
  }
  return lines;
}

// Compares position by position, so the same files in another order count as different; RunSign
// sorts the names for this. A manifest that lists tarvolen.lc and tarvolen.releases equals one
// that lists only the same tarvolen.lc, while a new digest or one more archive makes a difference.
bool SameFileLines(const Manifest& a, const Manifest& b) {
  const std::vector<ManifestFile> left = ReleasedFileLines(a);
  const std::vector<ManifestFile> right = ReleasedFileLines(b);
  if (left.size() != right.size()) return false;
  for (size_t i = 0; i < left.size(); ++i) {
    if (left[i].name != right[i].name || left[i].digest != right[i].digest) {
      return false;
    }
  }
  return true;
}

// Whether each release of `list` holds a pair a launcher of `manifest`'s
// site would take: false with `error` when one does not verify; a serial
// not above the main one is a warning.
bool CheckReleasePairs(const std::string& site, const ReleaseList& list,
                       const SigningKey& key, const Manifest& manifest,
                       std::string* error) {
  for (const std::string& path : ReleasePaths(list)) {
    int64_t serial = 0;
    *error = ReleasePairProblem(site, path, key.public_key(), manifest.site,
                                Now(), &serial);
    if (!error->empty()) return false;
    // Equal serials warn too: beside a main serial of 7, a release with 7 gets the warning and one
    // with 8 does not. Signing goes on either way.
    if (serial <= manifest.serial) {
      std::fprintf(stderr,
                   "tarvolen-publish sign: warning: %s%s has serial %s, not "
                   "above %s: launchers do not take it\n",
                   path.c_str(), kManifestFile, std::to_string(serial).c_str(),
                   std::to_string(manifest.serial).c_str());
    }
  }
  return true;
}

}  // namespace

int RunKeygen(const std::vector<std::string>& arguments) {
  Options options;
  std::string error;
  if (!ParseOptions(arguments, {"--out"}, &options, &error)) {
    return UsageError("keygen", error);
  }
  // Answered before the checks for required options, so that --help works without --out.
  if (options.help) return Help(kKeygenUsage);
  const std::string* prefix = options.Find("--out");
  if (prefix == nullptr || prefix->empty()) {
    return UsageError("keygen", "give --out PREFIX");
  }
  if (!options.operands.empty()) {
    return UsageError("keygen", "unexpected " + options.operands[0]);
  }
  std::string public_text;
  if (!GenerateKeyPair(*prefix, &public_text, &error)) {
    return Fail("keygen", error);
  }
  // On success only the public key goes to stdout, so that a script can take it from there.
  std::printf("%s\n", public_text.c_str());
  return 0;
}

// Works in stages: the options, the rules set by the site's present manifest, the key, the list of
// files and their digests, and then the signature. This function replaces the manifest in its last
// step, so an earlier refusal leaves the one in place as it was.
int RunSign(const std::vector<std::string>& arguments_given) {
  // A copy, because the calls below that take options out work on the list through a pointer.
  std::vector<std::string> arguments = arguments_given;
  const std::set<std::string> with_value = {"--key", "--serial", "--expires",
                                            "--site"};
  const bool no_site = TakeFlag(&arguments, with_value, "--no-site");
  const bool objects = TakeFlag(&arguments, with_value, "--objects");
  Options options;
  std::string error;
  ReleaseList releases;
  bool releases_given = false;
  // The release options and the two flags are taken before ParseOptions, whose set of options with
  // a value does not list them.
  if (!TakeReleaseOptions(&arguments, &releases, &releases_given, &error)) {
    return UsageError("sign", error);
  }
  if (!ParseOptions(arguments, with_value, &options, &error)) {
    return UsageError("sign", error);
  }
  if (options.help) return Help(kSignUsage);
  if (no_site && options.Find("--site") != nullptr) {
    return UsageError("sign", "give --site NAME or --no-site, not both");
  }
  const std::string* key_path = options.Find("--key");
  const std::string* serial_text = options.Find("--serial");
  const std::string* expires_text = options.Find("--expires");
  if (key_path == nullptr || serial_text == nullptr ||
      expires_text == nullptr) {
    return UsageError("sign", "give --key, --serial and --expires");
  }
  if (options.operands.size() != 1) {
    return UsageError("sign", "give exactly one SITE_DIR");
  }
  Manifest manifest;
  if (!ParseDecimal(*serial_text, &manifest.serial)) {
    return UsageError(
        "sign", "--serial takes 0 to 999999999999999999, not " + *serial_text);
  }
  if (!ParseUtcTime(*expires_text, &manifest.expires)) {
    return UsageError("sign",
                      "--expires takes a UTC time such as "
                      "2027-01-31T00:00:00Z, not " +
                          *expires_text);
  }
  // A well-formed date in the past is a failure, not a usage error. An expiry equal to the present
  // second still passes.
  if (manifest.expires < Now()) {
    return Fail("sign", "--expires " + *expires_text + " is already past");
  }
  // Without --site the name stays empty; an earlier manifest that names a site then needs
  // --no-site to get past the check further down.
  if (const std::string* site_name = options.Find("--site")) {
    if (!IsManifestName(*site_name)) {
      return UsageError("sign",
                        "--site takes 1 to 255 characters of A-Z a-z 0-9 . _ "
                        "-, starting with a letter or digit, not " +
                            *site_name);
    }
    manifest.site = *site_name;
  }
  const std::string& site = options.operands[0];
  const std::string manifest_path = site + "/" + kManifestFile;
  std::string earlier_text;
  Manifest earlier;
  // A manifest that is absent, cannot be read within the size limit or does not parse counts as
  // none, and the rules on serial and site below then have nothing to compare with.
  const bool has_earlier =
      ReadText(manifest_path, kManifestMaxSize, &earlier_text) &&
      ParseManifest(earlier_text, &earlier, &error);
  // Only a lower serial can be judged yet; an equal one must wait for the digests. With 12 in
  // place, 11 stops here, 12 goes on to the comparison of file lines, and 13 passes both.
  if (has_earlier && manifest.serial < earlier.serial) {
    return Fail("sign", "the site's " + std::string(kManifestFile) +
                            " has serial " + std::to_string(earlier.serial) +
                            "; launchers that took it refuse a lower one");
  }
  // Launchers built for the site refuse a manifest without its name.
  if (has_earlier && !earlier.site.empty() && !no_site &&
      options.Find("--site") == nullptr) {
    return Fail("sign", "the site's " + std::string(kManifestFile) +
                            " is for site " + earlier.site +
                            ", which launchers built for it require: give "
                            "--site " +
                            earlier.site +
                            " (--site NAME to move the site, --no-site to "
                            "drop its name)");
  }
  // Loaded before the steps below that write to the site, so that a wrong key path does not leave
  // a new object store file or release list behind.
  SigningKey key;
  if (!key.Load(*key_path, &error)) return Fail("sign", error);

  // This assignment also replaces any text that a failed ParseManifest left in `error`, which the
  // tests below would otherwise take for a failure of their own.
  error = UnsignableNamedFile(site);
  if (!error.empty()) return Fail("sign", error);
  std::vector<std::string> names = SiteArchives(site, &error);
  if (!error.empty()) return Fail("sign", error);
  std::unique_ptr<Files> files = NewNativeFiles();
  // Each block index must describe the archive beside it.
  const size_t suffix = std::string(kBlockIndexSuffix).size();
  // The list is made once, before the first pass. Cutting the suffix from "qar...qar.blocks" gives
  // "qar...qar", the archive that the index must fit. Indexes that pass are signed like any other
  // file.
  for (const std::string& index : SiteIndexFiles(site, &error)) {
    const std::string problem =
        IndexProblem(*files, site + "/" + index,
                     site + "/" + index.substr(0, index.size() - suffix));
    if (!problem.empty()) return Fail("sign", problem);
    names.push_back(index);
  }
  // This is an error in reading the folder; an unfit index has already returned from inside the
  // loop.
  if (!error.empty()) return Fail("sign", error);
  names.push_back(kCommandFile);
  if (objects) {
    // Written before the digests are taken, since the manifest lists this file with its digest
    // too.
    if (!WriteObjectStoreFile(site, &error)) return Fail("sign", error);
    names.push_back(kObjectStoreFile);
  }
  if (releases_given) {
    // The pairs are checked first, so that a release that does not verify leaves the site's
    // release list unwritten.
    if (!CheckReleasePairs(site, releases, key, manifest, &error)) {
      return Fail("sign", error);
    }
    if (!WriteReleaseListFile(site, releases, &error)) {
      return Fail("sign", error);
    }
    names.push_back(kReleaseListFile);
  } else {
    // Without release options the new manifest has no line for the list, so an old list is removed
    // as well. The error code keeps remove from throwing, and its value is not looked at.
    std::error_code no_list;
    fs::remove(fs::path(site) / kReleaseListFile, no_list);
  }
  // The names were gathered by kind: archives, indexes, then single files. Sorting gives the same
  // files the same order in each run, which SameFileLines needs.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    FileStamp stamp;
    // An archive of exactly the limit is refused as well. When Stat fails, the size is left
    // unjudged and the file goes on to DigestFile.
    if (IsArchiveFileName(name) &&
        files->Stat((site + "/" + name).c_str(), &stamp) &&
        stamp.size >= kArchiveFileSizeLimit) {
      return Fail("sign",
                  site + "/" + name + " is " + std::to_string(stamp.size) +
                      " bytes; launchers read no archive of " +
                      std::to_string(kArchiveFileSizeLimit) + " bytes or more");
    }
    // Starts with an empty digest, which DigestFile fills from the file's content.
    ManifestFile file{name, {}};
    if (!DigestFile(*files, (site + "/" + name).c_str(), &file.digest)) {
      return Fail("sign", "cannot read " + site + "/" + name);
    }
    manifest.files.push_back(file);
  }
  // Possible only now that all digests are known. Signing again under serial 12 with a new expiry
  // passes, as the file lines are equal; with one archive replaced it fails. The release list may
  // differ, as SameFileLines leaves it out.
  if (has_earlier && manifest.serial == earlier.serial &&
      !SameFileLines(manifest, earlier)) {
    return Fail("sign", "the site's " + std::string(kManifestFile) +
                            " has serial " + std::to_string(earlier.serial) +
                            " for other files; give a higher serial, so that "
                            "no mirror can pass the older one for it");
  }
  // Taken once serial, expiry, site and files are all set. The same string is signed here and
  // written below, so the signature covers exactly the bytes that stand before its line.
  const std::string text = ManifestSignedText(manifest);
  if (!key.Sign(text, &manifest.signature)) {
    return Fail("sign", "cannot sign with " + *key_path);
  }
  // The objects before the manifest that names them; the record before
  // either, so that prune never takes what a manifest names.
  std::error_code no_folder;
  // Once the site has an object folder, runs without --objects are recorded too. With the error
  // code, a folder that cannot be examined counts as none instead of throwing.
  if (objects || fs::is_directory(fs::path(site) / kObjectFolder, no_folder)) {
    if (!RecordSignRun(site, manifest, &error)) return Fail("sign", error);
  }
  if (objects && !WriteObjects(site, manifest, &error)) {
    return Fail("sign", error);
  }
  // The last write of the run: by now the files it lists have been digested and any objects asked
  // for are in place.
  if (!WriteThroughTemporary(
          manifest_path, text + ManifestSignatureLine(manifest.signature))) {
    return Fail("sign", "cannot write " + manifest_path);
  }
  const std::string site_part =
      manifest.site.empty() ? "" : "site " + manifest.site + ", ";
  // Serial and expiry are printed as they were typed. The count covers every line of the manifest,
  // so a site with two archives, one index and the command file gives 4.
  std::printf("%s: serial %s, expires %s, %s%zu files\n", manifest_path.c_str(),
              serial_text->c_str(), expires_text->c_str(), site_part.c_str(),
              manifest.files.size());
  return 0;
}

}  // namespace tarvolen::publish
