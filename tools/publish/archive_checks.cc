/*
 * Checks the archives of a site and collects findings on what launchers could not unpack or would
 * refuse. UpdateIndex::Of keeps one record per pair of archive file name and key. CheckArchives
 * groups the records by file, reads each archive with its update's key and fills in the record's
 * entries. CheckInstalledTogether compares those entries across updates, so it has to come after
 * CheckArchives; before it the lists are empty.
 */
#include "publish/archive_checks.h"

#include <algorithm>
#include <memory>

#include "archive/archive_format.h"
#include "archive/archive_name.h"
#include "archive/checksum.h"
#include "delta/block_index.h"
#include "delta/index_builder.h"
#include "platform/files.h"
#include "publish/distinct_list.h"
#include "publish/entry_names.h"
#include "publish/regular_file.h"
#include "publish/site_entries.h"
#include "util/path_guard.h"

namespace tarvolen::publish {

namespace {

// `text` follows the archive name directly, so it brings its own leading space or colon.
Finding UpdateFinding(const char* kind, const CheckedUpdate& update,
                      const std::string& text) {
  Finding finding = SiteFinding(
      true, kind, "update " + update.name + ": " + update.archive + text);
  finding.platforms = update.platforms;
  finding.update = update.name;
  finding.archive = update.archive;
  return finding;
}

// What check learns of one archive file, once however many updates name
// it.
struct ArchiveFile {
  // These point into the caller's vector, which must not grow or shrink while they are in use.
  std::vector<const CheckedUpdate*> updates;  // that name it, in order
  bool checksum_read = false;
  bool checksum_matches = false;
  // Set once the search for a reader is done, even if it found none, so that it is not repeated.
  bool reader_sought = false;
  // The first of `updates` whose key reads the file to its end, if any.
  const CheckedUpdate* reader = nullptr;
};

// Each archive file with the updates that name it; every later one that
// shares a file is reported beside the first.
std::map<std::string, ArchiveFile> ArchiveFiles(
    const std::vector<CheckedUpdate>& updates, FindingList& findings) {
  std::map<std::string, ArchiveFile> archive_files;
  for (const CheckedUpdate& update : updates) {
    std::vector<const CheckedUpdate*>& sharing =
        archive_files[update.archive].updates;
    sharing.push_back(&update);
    // Each later update is paired with the first: three that share a file give two findings, not
    // three.
    if (sharing.size() == 1) continue;
    const CheckedUpdate& a = *sharing.front();
    const CheckedUpdate& b = update;
    // Records from an UpdateIndex that agree on the archive must differ in the key, or they would
    // be one record.
    Finding finding = SiteFinding(
        true, "shared-archive",
        "updates " + a.name + " and " + b.name + " share " + a.archive +
            " but would decrypt it with different keys; one of them "
            "cannot unpack it");
    finding.platforms = a.platforms;
    // The finding concerns the platforms of both updates, each listed once.
    for (const std::string& label : b.platforms) {
      AppendIfAbsent(label, &finding.platforms);
    }
    finding.archive = a.archive;
    findings.Add(std::move(finding));
  }
  return archive_files;
}

// The wrong-key finding of `update`, whose key does not decrypt its
// archive at `path`: another update that shares the file may.
Finding WrongKeyFinding(Files& files, const std::string& path,
                        ArchiveFile& file, const CheckedUpdate& update) {
  if (!file.reader_sought) {
    file.reader_sought = true;
    // Tries the names of the other updates, in order, until one reads the file to its end. The
    // answer also fits later callers: each comes here because its own key failed, so the reader
    // found is never the caller itself.
    for (const CheckedUpdate* other : file.updates) {
      std::vector<std::string> entries;
      if (other != &update && ReadEntryNames(files, "check", path, other->name,
                                             &entries) == nullptr) {
        file.reader = other;
        break;
      }
    }
  }
  if (file.reader != nullptr) {
    return UpdateFinding("wrong-key", update,
                         " was packed as update " + file.reader->name +
                             "; launchers cannot unpack it for " + update.name +
                             " (pack it again with --name " + update.name +
                             ")");
  }
  return UpdateFinding(
      "wrong-key", update,
      " does not decrypt with this update name: it was packed under "
      "another one, or is no archive (pack it again with --name " +
          update.name + ")");
}

// Adds the bad-index finding when the block index beside the archive at
// `path` does not describe it.
void CheckBlockIndex(Files& files, const std::string& path,
                     const CheckedUpdate& update, FindingList& findings) {
  const std::string index_path = path + kBlockIndexSuffix;
  // An archive without an index is no problem; only an index that is there has to fit.
  if (!files.Exists(index_path.c_str())) return;
  BlockIndex index;
  std::string reason;
  // `reason` comes from whichever step failed; the match is not tried on an index that could not
  // be read.
  if (!ReadBlockIndexFile(files, index_path.c_str(), &index, &reason) ||
      !IndexMatchesArchive(files, index, path.c_str(), update.name.c_str(),
                           &reason)) {
    // The suffix right behind the archive name makes the message name the index file.
    findings.Add(UpdateFinding(
        "bad-index", update,
        kBlockIndexSuffix + std::string(" does not fit the archive: ") +
            reason + " (make it again with tarvolen-publish index)"));
  }
}

// Adds the entry-name findings of the entries of one update, which are
// refused whichever platform installs them.
void CheckEntryNames(const CheckedUpdate& update, bool incremental,
                     FindingList& findings) {
  std::vector<NamedEntry> named;
  for (const std::string& entry : update.entries) {
    named.push_back({entry, update.name});
  }
  for (std::string& problem :
       EntryNameProblems(named, update.archive, incremental)) {
    Finding finding = SiteFinding(true, "entry-name", std::move(problem));
    finding.platforms = update.platforms;
    finding.names_platforms = false;  // refused on every platform
    finding.update = update.name;
    finding.archive = update.archive;
    findings.Add(std::move(finding));
  }
}

// Reads one update's archive; `file` is shared with the other updates that
// name the same file.
void CheckArchive(Files& files, const std::string& site, bool incremental,
                  ArchiveFile& file, CheckedUpdate& update,
                  FindingList& findings) {
  const std::string path = site + "/" + update.archive;
  // Empty when the file is a regular one, else a text that begins with the path. The path is cut
  // off below, as UpdateFinding already names the archive.
  const std::string not_regular = NotRegularFile(path);
  if (!not_regular.empty()) {
    const bool missing = !files.Exists(path.c_str());
    findings.Add(
        UpdateFinding(missing ? "missing-archive" : "unreadable-archive",
                      update, not_regular.substr(path.size())));
    return;
  }
  FileStamp stamp;
  // A file of exactly the limit is refused too. When Stat fails, the checks below decide.
  if (files.Stat(path.c_str(), &stamp) && stamp.size >= kArchiveFileSizeLimit) {
    // Nothing of it is read, as launchers read nothing of it.
    findings.Add(UpdateFinding("unreadable-archive", update,
                               " is " + std::to_string(stamp.size) +
                                   " bytes; launchers read no "
                                   "archive of " +
                                   std::to_string(kArchiveFileSizeLimit) +
                                   " bytes or more"));
    return;
  }
  // The checksum does not depend on the key, so one reading serves all updates that share the
  // file; the entry names below are read for each update with its own key.
  if (!file.checksum_read) {
    file.checksum_read = true;
    file.checksum_matches = VerifyChecksumFile(files, path.c_str());
  }
  if (!file.checksum_matches) {
    findings.Add(UpdateFinding(
        "bad-checksum", update,
        ": the checksum does not match; the file is damaged or not an "
        "archive"));
    // Stops here, as a damaged file would otherwise be reported as packed under the wrong name.
    return;
  }
  const char* failure =
      ReadEntryNames(files, "check", path, update.name, &update.entries);
  // This exact text is taken as the sign of a key that does not fit, so it must stay the same as
  // the one ReadEntryNames returns.
  if (failure != nullptr && std::string(failure) == "Bad File ID") {
    // Nothing read with the wrong key may reach CheckInstalledTogether.
    update.entries.clear();
    findings.Add(WrongKeyFinding(files, path, file, update));
    return;
  }
  // Done before the failure is looked at, so an archive that breaks off partway has its index
  // checked as well.
  CheckBlockIndex(files, path, update, findings);
  if (failure != nullptr) {
    // A failure within an entry leaves the entry's name last.
    const std::string entry =
        update.entries.empty()
            ? ""
            : " in entry " + PrintablePath(update.entries.back());
    findings.Add(UpdateFinding(
        "unreadable-archive", update,
        " cannot be read to its end: " + std::string(failure) + entry));
  } else {
    update.read_whole = true;
  }
  // After a failure this covers the names read up to that point.
  CheckEntryNames(update, incremental, findings);
}

}  // namespace

CheckedUpdate& UpdateIndex::Of(const std::string& name, bool* added) {
  const std::string archive = ArchiveLocalName(name.c_str());
  // The map holds positions in `updates_`. A new record gets the current size, which is where
  // push_back then puts it: with two records there, the third gets 2. For a pair already known,
  // emplace changes nothing, and the record keeps the name it was first given.
  auto [it, is_new] = at_.emplace(
      std::make_pair(archive, ArchiveKey(name.c_str())), updates_.size());
  if (is_new) updates_.push_back({name, archive, {}, false, {}});
  if (added != nullptr) *added = is_new;
  return updates_[it->second];
}

void CheckArchives(const std::string& site, bool incremental,
                   std::vector<CheckedUpdate>& updates, FindingList& findings) {
  // Grouped before the first archive is read, because WrongKeyFinding needs all the updates that
  // share a file.
  std::map<std::string, ArchiveFile> archive_files =
      ArchiveFiles(updates, findings);
  std::unique_ptr<Files> files = NewNativeFiles();
  for (CheckedUpdate& update : updates) {
    CheckArchive(*files, site, incremental, archive_files[update.archive],
                 update, findings);
  }
}

void CheckInstalledTogether(const std::string& label,
                            const std::vector<std::string>& names,
                            UpdateIndex& updates, bool incremental,
                            FindingList& findings) {
  std::vector<std::string> distinct;
  std::vector<const std::vector<std::string>*> entries;
  for (const std::string& name : names) {
    // The names should already be in `updates`: Of would add a record without entries for an
    // unknown one, while the pointers kept here need the records to stay in place.
    const CheckedUpdate& update = updates.Of(name);
    // Compares addresses, not contents: two names with the same record count once, or each entry
    // would clash with itself, while two updates with equal lists both stay. `distinct` and
    // `entries` run in parallel.
    if (std::find(entries.begin(), entries.end(), &update.entries) !=
        entries.end()) {
      continue;  // named twice
    }
    distinct.push_back(update.name);
    entries.push_back(&update.entries);
  }
  for (std::string& problem :
       InstalledTogetherProblems(distinct, entries, incremental)) {
    Finding finding = SiteFinding(true, "entry-name", std::move(problem));
    finding.platforms = {label};
    findings.Add(std::move(finding));
  }
}

}  // namespace tarvolen::publish
