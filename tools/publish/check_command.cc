// tarvolen-publish check: a site as the launchers of each platform would
// read it, and as a launcher with keys would judge its signed manifest.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "publish/commands.h"
#include "publish/findings.h"
#include "publish/json_text.h"
#include "publish/options.h"
#include "publish/platform_names.h"
#include "publish/regular_file.h"
#include "publish/signed_site_changes.h"
#include "publish/signing_key.h"
#include "publish/site_check.h"
#include "publish/site_commands.h"
#include "trust/manifest.h"
#include "trust/release_list.h"
#include "trust/utc_time.h"
#include "verify/file_digest.h"

namespace tarvolen::publish {

namespace {

constexpr char kCommandFile[] = "tarvolen.lc";

constexpr char kCheckUsage[] =
    "usage: tarvolen-publish check SITE_DIR [--platform OS/ARCH[,...]]\n"
    "       [--public-key KEY] [--site NAME] [--strict] [--json]\n"
    "       [--incremental]\n"
    "\n"
    "Reads SITE_DIR/tarvolen.lc as the launcher of each platform would, with\n"
    "the launcher's own directive code (both passes, the exact keywords):\n"
    "by default Win32/x86, Linux/x86_64 and Linux/arm64, or the platforms\n"
    "--platform names (OS and architecture names as the launchers were built\n"
    "with them). Then, for every update a launcher would install: its\n"
    "archive is there, its checksum matches, it decrypts with the update\n"
    "name, its block index (ARCHIVE.blocks), when there is one, describes\n"
    "it, and its entries are names a launcher takes (see extract), also\n"
    "side by side with the platform's other updates (no two names that\n"
    "differ only in letter case, one file on Windows).\n"
    "\n"
    "Errors: a platform without a run line, a server a launcher refuses or\n"
    "cannot reach (a bad port, port 0, a host no resolver takes; host names\n"
    "are not looked up), a missing, damaged or wrongly named archive, two\n"
    "update names that share one archive file under different keys, a\n"
    "refused entry. Warnings: a line whose keyword no launcher knows (the\n"
    "closest known one is shown), a port with more than digits, a fatal\n"
    "line. With --strict warnings count as errors. With --incremental the\n"
    "entries are taken as launchers built with TARVOLEN_INSTALL_MODE\n"
    "incremental take them (see pack).\n"
    "\n"
    "With SITE_DIR/tarvolen.manifest, or with --public-key, it is checked as\n"
    "a launcher with keys would: well-formed and not expired, every file it\n"
    "lists there and matching its line, tarvolen.lc and every archive that\n"
    "update lines name listed. With --public-key (64 hex digits) its\n"
    "signature must verify with KEY. With --site (the TARVOLEN_SITE_NAME\n"
    "the launchers were built with) the manifest must be there and name\n"
    "that site, as those launchers require (sign --site NAME).\n"
    "\n"
    "Errors go to stderr as \"tarvolen-publish check: ...\", warnings as\n"
    "\"warning: ...\"; what each launcher reads goes to stdout. With --json\n"
    "stdout holds one JSON object instead and stderr stays empty (see the\n"
    "README for its fields). Exit code 1 when there is an error.\n";

// Leaves `error` at the default of Finding; CheckReleases clears it afterwards for its serial
// finding, which is to be a warning.
Finding ManifestFinding(std::string message) {
  Finding finding;
  finding.kind = "manifest";
  finding.message = std::move(message);
  return finding;
}

// The manifest's checks; `out` takes the lines of files that pass.
// `site_name`: the site the launchers are built for, null when not given.
void CheckManifest(const std::string& site, const PublicKey* public_key,
                   const std::string* site_name, const SiteCheck& check,
                   std::vector<std::string>* out,
                   std::vector<Finding>* findings) {
  const std::string manifest_path = site + "/" + kManifestFile;
  std::unique_ptr<Files> files = NewNativeFiles();
  std::string text;
  // A site without a manifest is fine only when neither a key nor a site name was given: it gets a
  // note and no finding. With either of them the missing file goes on to ReadRegularFile below,
  // whose failure becomes a finding.
  if (!files->Exists(manifest_path.c_str()) && public_key == nullptr &&
      site_name == nullptr) {
    out->push_back(manifest_path +
                   ": none, so only launchers built without keys take "
                   "this site");
    return;
  }
  Manifest manifest;
  std::string error;
  if (!ReadRegularFile(manifest_path, kManifestMaxSize, &text, &error)) {
    findings->push_back(ManifestFinding(error));
    return;
  }
  // Nothing after this can be judged without the parsed fields, so an unreadable or malformed
  // manifest ends the checks. The failures further down only add a finding and go on, so one run
  // can show several.
  if (!ParseManifest(text, &manifest, &error)) {
    findings->push_back(
        ManifestFinding(manifest_path + " is malformed: " + error));
    return;
  }
  // With no key the skipped signature check is told in `out` and is not a finding. The one key is
  // passed as a list of length 1.
  if (public_key == nullptr) {
    out->push_back(manifest_path + ": signature not checked (no --public-key)");
  } else if (!ManifestSignedBy(text, manifest, {public_key, 1})) {
    findings->push_back(
        ManifestFinding(manifest_path + " is not signed by that key"));
  }
  // As the launchers built with TARVOLEN_SITE_NAME judge the site line.
  if (site_name != nullptr && manifest.site != *site_name) {
    // A manifest for site "b" when "a" is required ends here, and so does one that names no site,
    // with its own wording. The branch below thus sees a matching site, or one that no required
    // name was given for.
    findings->push_back(ManifestFinding(
        manifest_path +
        (manifest.site.empty() ? " names no site"
                               : " is for site " + manifest.site) +
        ", not site " + *site_name + ": launchers built for site " +
        *site_name + " refuse it (sign --site " + *site_name + ")"));
  } else if (!manifest.site.empty()) {
    out->push_back(manifest_path + ": for site " + manifest.site);
  }
  // Strictly greater: in the very second of `expires` the manifest still passes.
  if (NewNativeClock()->UtcSeconds() > manifest.expires) {
    findings->push_back(ManifestFinding(manifest_path + " expired at " +
                                        FormatUtcTime(manifest.expires)));
  }
  // Names whose size or digest differs are gathered instead of reported one by one, to go with the
  // unlisted ones into the single finding at the end.
  std::vector<std::string> changed;
  for (const ManifestFile& listed : manifest.files) {
    const std::string path = site + "/" + listed.name;
    FileDigest digest;
    // A file of another size is not read: it may be of any size.
    FileStamp stamp;
    // When Stat fails the size is unknown and DigestFile decides; its failure gives the
    // missing-or-unreadable finding. A file of the listed size can still have other contents,
    // which the digest comparison after it catches.
    if (files->Stat(path.c_str(), &stamp) && stamp.size != listed.digest.size) {
      changed.push_back(listed.name);
    } else if (!DigestFile(*files, path.c_str(), &digest)) {
      findings->push_back(
          ManifestFinding(path + " is listed but missing or unreadable"));
    } else if (digest != listed.digest) {
      changed.push_back(listed.name);
    } else {
      out->push_back(path + ": OK");
    }
  }
  // What a launcher with keys downloads must be listed.
  std::vector<std::string> wanted = {kCommandFile};
  // Two update names can share an archive file under different keys and are then two entries of
  // `check.updates`. The set lets the file into `wanted` once, while the vector keeps the order of
  // the updates, with the command file first.
  std::set<std::string> named = {kCommandFile};
  for (const CheckedUpdate& update : check.updates) {
    if (named.insert(update.archive).second) wanted.push_back(update.archive);
  }
  std::vector<std::string> unlisted;
  for (const std::string& name : wanted) {
    const std::string path = site + "/" + name;
    // A name counts as unlisted only when its file is there, so an archive that is absent adds
    // nothing here.
    if (manifest.Find(name) == nullptr && files->Exists(path.c_str())) {
      unlisted.push_back(name);
    }
  }
  if (!changed.empty() || !unlisted.empty()) {
    findings->push_back(
        ManifestFinding(ChangedAfterSigning(site, changed, unlisted)));
  }
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) {
    joined += (joined.empty() ? "" : ", ") + text;
  }
  // An empty list reads "none", so the lines of PrintReadings have no blank after "updates" or
  // "servers".
  return joined.empty() ? "none" : joined;
}

// Puts no slash between port and path, so the path has to bring its own: "h", 80 and "/x" give
// "h:80/x".
std::string ServerText(const LauncherReading::Server& server) {
  return server.host + ":" + std::to_string(server.port) + server.path;
}

// What each launcher reads, one line each, then each archive read whole.
// The releases SITE/tarvolen.releases names, when the site's manifest
// lists it: each checked as CheckSite and CheckManifest check the site, as
// the launchers that take it read it, and its serial above the main one.
void CheckReleases(const std::string& site, const PublicKey* public_key,
                   const std::string* site_name,
                   const std::vector<PlatformIdentity>& platforms,
                   bool incremental, bool other_platforms,
                   std::vector<std::string>* out,
                   std::vector<Finding>* findings) {
  // CheckManifest keeps its parsed manifest to itself, so it is read again here. A site with no
  // manifest also leaves by the return below, as nothing then lists a release list.
  std::string text;
  std::string error;
  Manifest manifest;
  if (!ReadRegularFile(site + "/" + kManifestFile, kManifestMaxSize, &text,
                       &error) ||
      !ParseManifest(text, &manifest, &error)) {
    return;  // told by CheckManifest
  }
  const ManifestFile* listed = manifest.Find(kReleaseListFile);
  if (listed == nullptr) return;
  const std::string list_path = site + "/" + kReleaseListFile;
  ReleaseList list;
  if (!ReadRegularFile(list_path, kReleaseListMaxSize, &text, &error)) {
    findings->push_back(ManifestFinding(error));
    return;
  }
  if (!ParseReleaseList(text, &list, &error)) {
    findings->push_back(ManifestFinding(list_path + " is malformed: " + error));
    return;
  }
  // Pairs of a release's path and how it is shown, the staged release first and then the channels
  // in list order; output lines and findings follow this order.
  std::vector<std::pair<std::string, std::string>> releases;
  if (list.rollout) {
    releases.push_back(
        {list.rollout->path,
         "staged release for " + std::to_string(list.rollout->share) + "%"});
  }
  for (const Channel& channel : list.channels) {
    releases.push_back({channel.path, "channel " + channel.name});
  }
  for (const auto& [path, what] : releases) {
    // Cuts the last character of the path, which is taken to be its slash: "beta/" in site "s"
    // gives the folder "s/beta".
    const std::string folder = site + "/" + path.substr(0, path.size() - 1);
    out->push_back(folder + ": " + what);
    const SiteCheck check =
        CheckSite(folder, platforms, incremental, other_platforms);
    // Without --site a release is held to the site of the main manifest, even when that is empty.
    // The pointer is never null, so a release folder that has no manifest gets a finding from
    // CheckManifest and not the note a main site may get.
    const std::string* release_site =
        site_name != nullptr ? site_name : &manifest.site;
    CheckManifest(folder, public_key, release_site, check, out, findings);
    // The path put before the message tells it from the same finding about the main site.
    for (Finding finding : check.findings) {
      finding.message = path + ": " + finding.message;
      findings->push_back(finding);
    }
    // Read once more for the serial. A release manifest that cannot be read or parsed is skipped
    // silently, as CheckManifest has just reported it. An equal serial is not enough: with 7 in
    // the main manifest a release of 7 gets the finding and one of 8 does not.
    Manifest release;
    if (ReadRegularFile(folder + "/" + kManifestFile, kManifestMaxSize, &text,
                        &error) &&
        ParseManifest(text, &release, &error) &&
        release.serial <= manifest.serial) {
      Finding finding = ManifestFinding(
          folder + "/" + kManifestFile + " has serial " +
          std::to_string(release.serial) + ", not above " +
          std::to_string(manifest.serial) + ": launchers do not take it");
      // Makes it a warning, which fails the command only with --strict.
      finding.error = false;
      findings->push_back(finding);
    }
  }
}

// Pairs `readings` with `platforms` by index, so the two must be in the same order, with a
// platform for each reading. Updates, run and servers are shown even when there are none; the
// fallback server, the deletes and the stop text only when present.
void PrintReadings(const SiteCheck& check, std::vector<std::string>* out) {
  for (size_t i = 0; i < check.readings.size(); ++i) {
    const LauncherReading& reading = check.readings[i];
    std::vector<std::string> servers;
    for (const auto& server : reading.servers) {
      servers.push_back(ServerText(server));
    }
    std::string line = check.platforms[i].Label() + ": updates " +
                       Joined(reading.updates) + "; run " +
                       (reading.has_run ? reading.run_command : "none") +
                       "; servers " + Joined(servers);
    if (!reading.fallback_server.empty()) {
      line += "; server-fallback " + reading.fallback_server;
    }
    if (!reading.deletes.empty()) line += "; delete " + Joined(reading.deletes);
    if (reading.fatal) line += "; stops: " + reading.fatal_text;
    out->push_back(line);
  }
  for (const CheckedUpdate& update : check.updates) {
    // The entry count is shown only for an archive read to its end; a read that broke off could
    // give too few.
    if (!update.read_whole) continue;
    out->push_back("update " + update.name + ": " + update.archive + ": " +
                   std::to_string(update.entries.size()) + " entries");
  }
}

std::string JsonOrNull(const std::string& text) {
  return text.empty() ? "null" : JsonString(text);
}

// The platforms and updates are those of the main site alone; what CheckReleases found in release
// folders appears only among `findings`. `errors` and `warnings` are the caller's counts by each
// finding's own flag, so `strict` alters the severity shown and not the counts.
std::string ReportJson(const std::string& site, const SiteCheck& check,
                       const std::vector<Finding>& findings, bool strict,
                       int errors, int warnings) {
  std::string json = "{\n  \"site\": " + JsonString(site) +
                     ",\n  \"strict\": " + (strict ? "true" : "false") +
                     ",\n  \"errors\": " + std::to_string(errors) +
                     ",\n  \"warnings\": " + std::to_string(warnings) +
                     ",\n  \"platforms\": [";
  for (size_t i = 0; i < check.readings.size(); ++i) {
    const LauncherReading& reading = check.readings[i];
    std::vector<std::string> servers;
    for (const auto& server : reading.servers) {
      servers.push_back(ServerText(server));
    }
    // The comma goes before each object but the first, so none trails, which JSON does not allow.
    // "run" is null by `has_run` and not by an empty command.
    json += std::string(i > 0 ? "," : "") +
            "\n    {\"platform\": " + JsonString(check.platforms[i].Label()) +
            ", \"updates\": " + JsonStrings(reading.updates) + ", \"run\": " +
            (reading.has_run ? JsonString(reading.run_command) : "null") +
            ", \"servers\": " + JsonStrings(servers) +
            ", \"server_fallback\": " + JsonOrNull(reading.fallback_server) +
            ", \"deletes\": " + JsonStrings(reading.deletes) +
            ", \"notices\": " + JsonStrings(reading.notices) + ", \"fatal\": " +
            (reading.fatal ? JsonString(reading.fatal_text) : "null") + "}";
  }
  json += "\n  ],\n  \"updates\": [";
  for (size_t i = 0; i < check.updates.size(); ++i) {
    const CheckedUpdate& update = check.updates[i];
    json += std::string(i > 0 ? "," : "") +
            "\n    {\"update\": " + JsonString(update.name) +
            ", \"archive\": " + JsonString(update.archive) +
            ", \"platforms\": " + JsonStrings(update.platforms) +
            ", \"read\": " + (update.read_whole ? "true" : "false") +
            ", \"entries\": " + JsonStrings(update.entries) + "}";
  }
  json += "\n  ],\n  \"findings\": [";
  for (size_t i = 0; i < findings.size(); ++i) {
    const Finding& finding = findings[i];
    const bool error = finding.error || strict;
    // A finding not tied to a line has a `line` of 0 or less and gets null; empty update and
    // archive names become null too.
    json += std::string(i > 0 ? "," : "") +
            "\n    {\"severity\": " + (error ? "\"error\"" : "\"warning\"") +
            ", \"kind\": " + JsonString(finding.kind) +
            ", \"message\": " + JsonString(finding.message) +
            ", \"platforms\": " + JsonStrings(finding.platforms) +
            ", \"update\": " + JsonOrNull(finding.update) +
            ", \"archive\": " + JsonOrNull(finding.archive) + ", \"line\": " +
            (finding.line > 0 ? std::to_string(finding.line) : "null") + "}";
  }
  return json + "\n  ]\n}\n";
}

}  // namespace

int RunCheck(const std::vector<std::string>& arguments_given) {
  std::vector<std::string> arguments = arguments_given;
  const std::set<std::string> with_value = {"--public-key", "--platform",
                                            "--site"};
  // The flags have to be gone before ParseOptions, which is told only of the options that take a
  // value.
  const bool json = TakeFlag(&arguments, with_value, "--json");
  const bool strict = TakeFlag(&arguments, with_value, "--strict");
  const bool incremental = TakeFlag(&arguments, with_value, "--incremental");
  Options options;
  std::string error;
  if (!ParseOptions(arguments, with_value, &options, &error)) {
    return UsageError("check", error);
  }
  if (options.help) return Help(kCheckUsage);
  if (options.operands.size() != 1) {
    return UsageError("check", "give exactly one SITE_DIR");
  }
  // Filled only when --public-key is given; the calls below pass null otherwise and so do not read
  // it unset.
  PublicKey public_key;
  const std::string* key_text = options.Find("--public-key");
  if (key_text != nullptr && !ParsePublicKey(*key_text, &public_key)) {
    return UsageError("check", "--public-key takes 64 hex digits");
  }
  const std::string* site_name = options.Find("--site");
  if (site_name != nullptr && !IsManifestName(*site_name)) {
    return UsageError("check",
                      "--site takes 1 to 255 characters of A-Z a-z 0-9 . _ "
                      "-, starting with a letter or digit, not " +
                          *site_name);
  }
  std::vector<PlatformIdentity> platforms;
  const std::string* chosen = options.Find("--platform");
  if (chosen != nullptr) {
    if (!ParsePlatforms(*chosen, &platforms, &error)) {
      return UsageError("check", error);
    }
  } else {
    platforms = DefaultPlatforms();
  }
  const std::string& site = options.operands[0];

  // With --platform only the chosen launchers count.
  const SiteCheck check =
      CheckSite(site, platforms, incremental, chosen == nullptr);
  // Lines are gathered and not printed at once, as --json must keep them out of stdout.
  std::vector<std::string> out;
  std::vector<Finding> findings;
  CheckManifest(site, key_text != nullptr ? &public_key : nullptr, site_name,
                check, &out, &findings);
  // Sets the order in which findings are reported: manifest, site, then releases.
  findings.insert(findings.end(), check.findings.begin(), check.findings.end());
  CheckReleases(site, key_text != nullptr ? &public_key : nullptr, site_name,
                platforms, incremental, chosen == nullptr, &out, &findings);
  PrintReadings(check, &out);

  int errors = 0;
  int warnings = 0;
  for (const Finding& finding : findings) {
    ++(finding.error ? errors : warnings);
  }
  // With no errors and two warnings the command succeeds; with --strict it fails, though the
  // counts still read 0 and 2.
  const bool failed = errors > 0 || (strict && warnings > 0);
  // This path returns before any finding is written to stderr, which the usage text promises stays
  // empty; the counts are inside the object.
  if (json) {
    std::fputs(
        ReportJson(site, check, findings, strict, errors, warnings).c_str(),
        stdout);
    return failed ? 1 : 0;
  }
  for (const std::string& line : out) std::printf("%s\n", line.c_str());
  for (const Finding& finding : findings) {
    if (finding.error || strict) {
      Fail("check", finding.message);
    } else {
      std::fprintf(stderr, "warning: %s\n", finding.message.c_str());
    }
  }
  std::printf("%d errors, %d warnings\n", errors, warnings);
  return failed ? 1 : 0;
}

}  // namespace tarvolen::publish
