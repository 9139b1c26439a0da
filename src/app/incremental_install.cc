/*
 * Decides, archive by archive in list order, what a repeated install can skip, and builds the
 * record the next run compares against. The record read at construction stays unchanged in old_,
 * while new_ grows as InPlace carries records over and Extracted appends fresh ones. Kept has to
 * come before InPlace and ChangedSince for an archive, since both compare the header it stored.
 * The first Extracted ends both shortcuts for the rest of the run. ArchiveEntries decides the same
 * for single entries, and its list is what Extracted takes.
 */
#include "app/incremental_install.h"

#include <memory>
#include <string_view>
#include <utility>

#include "util/text.h"

namespace tarvolen {

namespace {

// The file a name stands for on either platform, as one text: components
// separated by "/", without empty or "." ones, lower-cased (Windows names
// ignore letter case; elsewhere two names this makes equal are at worst
// stamped again).
std::string FileKey(std::string_view name) {
  std::string key;
  size_t start = 0;
  // After the last component start is size + 1, which ends the loop; a trailing separator gives
  // one more, empty component. ".\Data//B.dat" becomes "data/b.dat", while ".." is kept as it
  // stands.
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && name[end] != '/' && name[end] != '\\') ++end;
    std::string_view component = name.substr(start, end - start);
    if (!component.empty() && component != ".") {
      if (!key.empty()) key += '/';
      key += component;
    }
    start = end + 1;
  }
  AsciiLowerInPlace(&key);
  return key;
}

// The first kArchiveHeaderSize bytes of the file at `path`.
bool ReadHeader(Files& files, const char* path, std::string* header) {
  std::unique_ptr<File> file = files.Open(path, "rb");
  if (file == nullptr) return false;
  char bytes[kArchiveHeaderSize];
  if (file->Read(bytes, sizeof(bytes)) != sizeof(bytes)) return false;
  header->assign(bytes, sizeof(bytes));
  return true;
}

}  // namespace

IncrementalInstall::IncrementalInstall(Files& files, const Manifest* manifest)
    : files_(files), manifest_(manifest), old_(ReadInstalledRecord(files)) {}

const InstalledArchive* IncrementalInstall::Recorded(
    const std::string& local_name) const {
  for (const InstalledArchive& archive : old_) {
    if (archive.local_name == local_name) return &archive;
  }
  return nullptr;
}

std::optional<FileDigest> IncrementalInstall::Listed(
    const std::string& local_name) const {
  if (manifest_ == nullptr) return std::nullopt;
  const ManifestFile* listed = manifest_->Find(local_name);
  if (listed == nullptr) return std::nullopt;
  return listed->digest;
}

bool IncrementalInstall::KnownVerified(const char* local_name,
                                       const char* check_bytes,
                                       int check_size) {
  const InstalledArchive* recorded = Recorded(local_name);
  if (recorded == nullptr) return false;
  // The test of listed comes first because two empty optionals compare equal: without it, a record
  // with no digest would pass for an archive the manifest does not list.
  if (manifest_ != nullptr) {
    const std::optional<FileDigest> listed = Listed(local_name);
    if (!listed || recorded->digest != listed) return false;
  }
  FileStamp stamp;
  return check_size == kArchiveHeaderSize &&
         recorded->header == std::string_view(check_bytes, check_size) &&
         files_.Stat(local_name, &stamp) && stamp == recorded->stamp;
}

void IncrementalInstall::Kept(const char* local_name, const char* check_bytes,
                              int check_size) {
  kept_[local_name].assign(check_bytes, check_size);
}

bool IncrementalInstall::InPlace(const std::string& local_name) {
  // Archives can write the same files, so once one was extracted the later ones must be laid over
  // it again.
  if (extracted_) return false;
  const InstalledArchive* recorded = Recorded(local_name);
  auto kept = kept_.find(local_name);
  if (recorded == nullptr || kept == kept_.end() ||
      kept->second != recorded->header) {
    return false;
  }
  for (const InstalledFile& file : recorded->files) {
    FileStamp stamp;
    if (!files_.Stat(file.name.c_str(), &stamp) || stamp != file.stamp) {
      return false;
    }
  }
  // Only memory changes here; the carried-over record reaches the disk with the next Extracted.
  new_.push_back(*recorded);
  if (manifest_ != nullptr) new_.back().digest = Listed(local_name);
  return true;
}

const InstalledArchive* IncrementalInstall::ChangedSince(
    const std::string& local_name) const {
  if (extracted_) return nullptr;
  const InstalledArchive* recorded = Recorded(local_name);
  if (recorded == nullptr) return nullptr;
  auto kept = kept_.find(local_name);
  if (kept != kept_.end() && kept->second == recorded->header) return nullptr;
  return recorded;
}

bool IncrementalInstall::Extracted(const std::string& local_name,
                                   const std::vector<ExtractedEntry>& entries) {
  // Set before any step that can fail, so later archives are extracted even when this one cannot
  // be stamped.
  extracted_ = true;
  InstalledArchive archive;
  archive.local_name = local_name;
  archive.digest = Listed(local_name);
  bool stamped = files_.Stat(local_name.c_str(), &archive.stamp) &&
                 ReadHeader(files_, local_name.c_str(), &archive.header);
  std::set<std::string> keys;
  // After a failed stamp the remaining files are not looked up, but their keys are still gathered
  // for the loop over earlier archives.
  for (const ExtractedEntry& entry : entries) {
    InstalledFile file{entry.name, {}, entry.stored};
    stamped = stamped && files_.Stat(entry.name.c_str(), &file.stamp);
    archive.files.push_back(std::move(file));
    if (entry.written) keys.insert(FileKey(entry.name));
  }
  // What this archive wrote over stays the earlier archives' too: their
  // record must show the file as it is now.
  for (InstalledArchive& earlier : new_) {
    for (InstalledFile& file : earlier.files) {
      if (keys.count(FileKey(file.name)) != 0) {
        files_.Stat(file.name.c_str(), &file.stamp);
      }
    }
  }
  if (stamped) new_.push_back(std::move(archive));
  // Archives further down the list are absent from this record, so a run that stops here has them
  // extracted next time.
  return WriteInstalledRecord(files_, new_);
}

ArchiveEntries::ArchiveEntries(Files& files, const InstalledArchive* recorded)
    : files_(files), recorded_(recorded) {}

bool ArchiveEntries::MightWrite(const char* name, const StoredEntry& stored) {
  return !Unchanged(name, stored);
}

// True adds nothing to the entries yet: the entry is listed once EntryWritten reports it.
bool ArchiveEntries::MustWrite(const char* name, const StoredEntry& stored) {
  if (!Unchanged(name, stored)) return true;
  Add(name, stored, /*written=*/false);
  return false;
}

bool ArchiveEntries::Unchanged(const char* name,
                               const StoredEntry& stored) const {
  // After "./A.TXT" was written, "a.txt" is written too, even if the record matches it, so the
  // later entry wins.
  if (recorded_ == nullptr || written_files_.count(FileKey(name)) != 0) {
    return false;
  }
  const InstalledFile* file = nullptr;
  for (const InstalledFile& candidate : recorded_->files) {
    if (candidate.name == name) file = &candidate;
  }
  FileStamp stamp;
  return file != nullptr && file->stored == stored &&
         files_.Stat(name, &stamp) && stamp == file->stamp;
}

void ArchiveEntries::EntryWritten(const char* name, const StoredEntry& stored) {
  written_files_.insert(FileKey(name));
  Add(name, stored, /*written=*/true);
}

void ArchiveEntries::Add(const char* name, const StoredEntry& stored,
                         bool written) {
  // The exact spelling is the key here, unlike in written_files_. For b, a, b the third call finds
  // index 0 and updates that entry in place.
  auto [at, added] = index_.emplace(name, entries_.size());
  if (added) {
    entries_.push_back({name, stored, written});
    return;
  }
  ExtractedEntry& entry = entries_[at->second];
  entry.stored = stored;
  entry.written = entry.written || written;
}

}  // namespace tarvolen
