#ifndef TARVOLEN_APP_INCREMENTAL_INSTALL_H_
#define TARVOLEN_APP_INCREMENTAL_INSTALL_H_

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/installed_record.h"
#include "archive/archive_reader.h"
#include "net/local_copy_record.h"
#include "platform/files.h"
#include "trust/manifest.h"

namespace tarvolen {

// An entry of an archive's extraction: written, or its file left as the
// record showed it.
struct ExtractedEntry {
  std::string name;  // as the archive spells it
  StoredEntry stored;
  bool written = true;
};

// The decisions of the incremental install mode over one run's update
// list, taken archive by archive in list order, and the record that
// follows from them (see installed_record.h). The record read at the start
// is trusted only as far as the file system still agrees with it; every
// doubt means "extract". With the manifest accepted for the run (built-in
// keys), an archive is taken as verified unread only when the record holds
// that manifest's SHA-256 and size for it. Worker thread only.
class IncrementalInstall final : public LocalCopyRecord {
 public:
  // Reads the game folder's record; none (missing, damaged, of another
  // version) is an empty one. `manifest`: the manifest the run's archives
  // are checked against, which must outlive this; null without built-in
  // keys.
  explicit IncrementalInstall(Files& files, const Manifest* manifest = nullptr);

  // A local archive is known verified when the record holds it with this
  // same size, modification time and header, and, with a manifest, with
  // the SHA-256 and size of the manifest's line for it (no line: never).
  bool KnownVerified(const char* local_name, const char* check_bytes,
                     int check_size) override;
  void Kept(const char* local_name, const char* check_bytes,
            int check_size) override;

  // Whether the archive `local_name`, fetched just now, may stay
  // unextracted: no archive was extracted earlier in this run, its local
  // copy was kept as current (Kept), with the header the record holds for
  // it, and each file the record holds for it still has its recorded size
  // and modification time. True carries its record over into the new one,
  // with a manifest's line as its digest (the local copy was kept only as
  // matching it).
  bool InPlace(const std::string& local_name);

  // The record to extract `local_name`, which is not InPlace, against,
  // entry by entry (see ArchiveEntries), when it is a changed archive: no
  // archive was extracted earlier in this run, the record holds it, and
  // its local copy was not kept as current with the recorded header (that
  // is a repair, which writes every entry, as does every later archive of
  // the list). Null: every entry is written. Valid as long as this.
  const InstalledArchive* ChangedSince(const std::string& local_name) const;

  // Records that `local_name` was extracted, going through `entries` (as
  // ArchiveEntries lists them), and writes the record of the list so far.
  // An earlier archive's file that an entry written names again takes its
  // new stamp. Its digest is the manifest's line for it (a keyed run
  // extracts only an archive that matched it), none without a manifest. An
  // archive whose files or local copy cannot be stamped is left out of the
  // record (so the next run extracts it). False when the record could not
  // be written.
  bool Extracted(const std::string& local_name,
                 const std::vector<ExtractedEntry>& entries);

 private:
  // The record read at the start for `local_name`, or null.
  const InstalledArchive* Recorded(const std::string& local_name) const;
  // The manifest's SHA-256 and size for `local_name`; none without a
  // manifest or a line for it.
  std::optional<FileDigest> Listed(const std::string& local_name) const;

  Files& files_;
  const Manifest* const manifest_;
  const InstalledRecord old_;
  // The archives of the update list up to the current one.
  InstalledRecord new_;
  // The header of each archive kept as current in this run.
  std::map<std::string, std::string> kept_;
  bool extracted_ = false;
};

// The entries of one extraction, each name once in the order first met,
// as written (told as the observer) or left as they are (as the filter).
// Against a record (IncrementalInstall::ChangedSince), an entry is left
// as it is only when the record holds its name with the same stored size
// and hash, its file still has the recorded size and modification time,
// and no earlier entry of this extraction wrote that file. Without a
// record every entry is written. Worker thread only.
class ArchiveEntries final : public WrittenEntryObserver, public EntryFilter {
 public:
  // `recorded` (null: none) must outlive this.
  ArchiveEntries(Files& files, const InstalledArchive* recorded);

  bool MustWrite(const char* name, const StoredEntry& stored) override;
  bool MightWrite(const char* name, const StoredEntry& stored) override;
  void EntryWritten(const char* name, const StoredEntry& stored) override;

  // Each entry's last stored form; written when any of its was.
  const std::vector<ExtractedEntry>& entries() const { return entries_; }

 private:
  void Add(const char* name, const StoredEntry& stored, bool written);
  // Whether the entry may be left as it is, as far as is known now.
  bool Unchanged(const char* name, const StoredEntry& stored) const;

  Files& files_;
  const InstalledArchive* const recorded_;
  std::vector<ExtractedEntry> entries_;
  std::map<std::string, size_t> index_;  // entries_ by name
  std::set<std::string> written_files_;  // the files written, as FileKey
};

}  // namespace tarvolen

#endif  // TARVOLEN_APP_INCREMENTAL_INSTALL_H_
