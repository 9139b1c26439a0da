#ifndef TARVOLEN_ARCHIVE_ARCHIVE_READER_H_
#define TARVOLEN_ARCHIVE_ARCHIVE_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/secure_file.h"
#include "archive/stored_entry.h"
#include "platform/files.h"
#include "util/helper_pool.h"
#include "util/own_files.h"

namespace tarvolen {

struct Reporter;

// Walks the entries of one archive and hands each one, whole, to the three
// operations a derived class provides, entry by entry in archive order, on
// the calling thread, and with the same calls and results as if it read one
// entry at a time. Behind the entry being handed over it reads a window of
// the next ones (at most kEntriesAhead, and another only while those it
// holds take less than kBytesAhead, stored and unpacked) and unpacks them
// at once on short-lived helper threads (HelperPool, util/helper_pool.h), which
// it joins before ExtractArchive returns or the stop of an operation leaves it;
// what they did for entries after the one that ends the reading is dropped.
// Worker thread only.
class ArchiveReader {
 public:
  // Opens the archive at `archive_path` for reading, keyed by the whole
  // update name (cut to 255 characters, lower-cased). The SecureFile's fatal
  // stops apply.
  ArchiveReader(Files& files, Reporter& reporter, const char* archive_path,
                const char* update_name);
  // Reads the open file `archive` instead (see SecureFile).
  ArchiveReader(std::unique_ptr<File> archive, Reporter& reporter,
                const char* update_name);
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // The three entry operations, called in this order for each entry. They
  // return nothing: the reader goes on reading the archive whatever they do,
  // so an operation that cannot go on stops the run itself (a fatal stop).
  // Called with each entry's name before any other field of it is read.
  virtual void BeginEntry(const char* name) = 0;
  // Called at most once per entry, with all of its (unpacked) bytes.
  virtual void WriteEntry(const unsigned char* bytes, int count) = 0;
  // Called when the entry is done, also when reading it failed.
  virtual void EndEntry() = 0;
  // Called once the entry's stored (packed) data, `count` bytes, are read
  // whole, in the entry's turn (they may be unpacked already): false skips
  // WriteEntry (EndEntry still follows). Every entry is written unless a
  // derived class says otherwise.
  virtual bool WantsEntryData(const unsigned char* stored, int count);
  // Asked, without any effect of its own, as soon as the stored data of the
  // packed entry `name` are read whole, which may be before the entries
  // ahead of it are handed over: whether to unpack them ahead, on a helper.
  // False leaves the unpacking to the entry's turn, and to WantsEntryData's
  // yes. By default every packed entry is unpacked ahead.
  virtual bool UnpackAhead(const char* name, const unsigned char* stored,
                           int count);

  virtual ~ArchiveReader() = default;  // closes the archive file

  // The window the reader keeps behind the entry being handed over.
  static constexpr size_t kEntriesAhead = 32;
  static constexpr int64_t kBytesAhead = int64_t{64} << 20;

  // Reads the archive to its end. Returns null on success, or the reason it
  // stopped: "Bad File ID", "Bad file size", "Unexpected EOF",
  // "Invalid compressed data", "Invalid bzip2 data", "Bad Compression Type",
  // "Out of memory". Entries handed over before a failure stay handed over.
  // An archive file of kArchiveFileSizeLimit bytes or more is "Bad file
  // size" before anything of its payload is read. Call once.
  const char* ExtractArchive();

 protected:
  // The header of the entry being read, valid from WriteEntry to EndEntry.
  struct EntryHeader {
    char method[kEntryMethodSize + 1] = {};  // as stored, terminated
    uint32_t stored_size = 0;
    uint32_t unpacked_size = 0;  // the declared size; stored size for "raw "
  };
  const EntryHeader& entry_header() const { return entry_header_; }

 private:
  struct PendingEntry;

  // Reads an n-byte field into field_ and terminates it after the bytes
  // that arrived; returns them.
  const char* ReadField(int n);
  // Reads the next entry, whole, into `entry`; false at the archive's end.
  // A failure met on the way is kept in the entry.
  bool ReadEntry(PendingEntry* entry);
  // Reads the rest of the entry after its name. Returns null or the failure
  // text.
  const char* ReadEntryData(PendingEntry* entry);
  // Hands `entry` over to the three operations, its unpacking awaited from
  // `helpers` or done here; returns null or the failure text.
  const char* HandOver(PendingEntry& entry, HelperPool& helpers);
  const char* HandOverData(PendingEntry& entry, HelperPool& helpers);

  char field_[256];
  SecureFile file_;
  EntryHeader entry_header_;
};

// Told of each entry an ArchiveExtractor has written whole. Worker thread
// only.
class WrittenEntryObserver {
 public:
  virtual ~WrittenEntryObserver() = default;
  // `name` is the entry's name as the archive spells it; its file is
  // complete and closed under that name (held: complete and held, see
  // ArchiveExtractor). `stored` is the entry as stored.
  virtual void EntryWritten(const char* name, const StoredEntry& stored) = 0;
};

// Chooses the entries an ArchiveExtractor writes. Worker thread only.
class EntryFilter {
 public:
  virtual ~EntryFilter() = default;
  // Whether the entry `name` (as the archive spells it), stored as
  // `stored`, is written; false leaves its file as it is.
  virtual bool MustWrite(const char* name, const StoredEntry& stored) = 0;
  // A guess, with no effect, asked ahead of the entry's turn (entries
  // before it may still change files): false when MustWrite will likely
  // say no, so that its data need not be unpacked ahead. MustWrite decides
  // all the same. By default, yes.
  virtual bool MightWrite(const char* name, const StoredEntry& stored);
};

// Writes each entry to the file it names inside the game folder (the working
// directory) through Files::CreateInGameFolder, with `options` (by default
// the folders must exist), so no link on the way is followed and none at
// the name is written through. A name with a PathFault (absolute, "..", a
// byte outside printable ASCII, a Windows device name, ...), one that names
// one of `own_files` (OwnFileUse::kEntry), a file that cannot be created
// that way, or one that cannot be written whole (a full disk) is a fatal
// stop ("Fatal: Unable to extract file: <name>", the name as PrintablePath
// shows it); a refused name is never opened. An entry whose data begin with
// an ELF header or "#!" is made executable (File::MakeExecutable) before it
// is closed, since archives carry no modes. With
// CreateOptions::replace_on_close an entry's file replaces the old one only
// once its data are written whole: an entry that fails, or a write that
// stops the run, leaves the old file as it was (and no empty file where
// there was none).
//
// Held, an extractor writes the same entries but renames none: each entry
// written whole goes, flushed, still open under its temporary name, into
// the held list, for the caller to Close (which puts it in place) or to
// drop (which removes it); nothing is shown or reported, and nothing stops
// the run. An entry that would stop it ends the holding instead
// (holding_failed()): its file and every later one is not written.
class ArchiveExtractor : public ArchiveReader {
 public:
  ArchiveExtractor(Files& files, Reporter& reporter, const char* archive_path,
                   const char* update_name, const OwnFiles& own_files,
                   CreateOptions options = {});
  // Reads the open file `archive` instead (see SecureFile).
  ArchiveExtractor(std::unique_ptr<File> archive, Files& files,
                   Reporter& reporter, const char* update_name,
                   const OwnFiles& own_files, CreateOptions options = {});
  ~ArchiveExtractor() override;

  void BeginEntry(const char* name) override;
  void WriteEntry(const unsigned char* bytes, int count) override;
  void EndEntry() override;
  bool WantsEntryData(const unsigned char* stored, int count) override;
  bool UnpackAhead(const char* name, const unsigned char* stored,
                   int count) override;

  // Tells `observer` (not owned; null, the default: no one) of each entry
  // once it is written whole.
  void set_observer(WrittenEntryObserver* observer) { observer_ = observer; }
  // Writes only the entries `filter` (not owned; null, the default: every
  // entry is written) chooses. With a filter an entry's name is checked
  // as it comes, but its file is created, and "Extracting - <name>" shown,
  // only once its stored data are read whole and chosen; an entry that
  // fails before is not written. Set before ExtractArchive.
  void set_filter(EntryFilter* filter) { filter_ = filter; }

  // An entry written whole and held open (see the class comment).
  struct HeldEntry {
    std::string name;  // as the archive spells it
    std::unique_ptr<File> file;
  };
  // Holds the entries in `held` (not owned), in archive order, at most
  // `most` of them: one more ends the holding. Needs
  // CreateOptions::replace_on_close. Set before ExtractArchive.
  void set_held(std::vector<HeldEntry>* held, size_t most) {
    held_ = held;
    most_held_ = most;
  }
  // Held: an entry could not be written, so the held list is not the
  // archive's extraction.
  bool holding_failed() const { return holding_failed_; }

 protected:
  // Whether an entry of this name may be written.
  bool MayWrite(const char* name) const;

 private:
  // The fatal stop for the current entry, its replacement given up first;
  // held, the end of the holding.
  void StopWithUnextractedEntry();
  // Held and failed: nothing more is written.
  bool Stopped() const { return held_ != nullptr && holding_failed_; }
  // Creates the current entry's file, a fatal stop when it cannot be, and
  // shows it being extracted.
  void OpenEntry();

  static constexpr int kHeadSize = 4;

  Files& files_;
  Reporter& reporter_;
  const OwnFiles own_files_;
  const CreateOptions options_;
  WrittenEntryObserver* observer_ = nullptr;
  EntryFilter* filter_ = nullptr;
  StoredEntry stored_;  // the current entry's, when observed or filtered
  std::unique_ptr<File> output_;  // the current entry's, null between them
  std::string path_;
  unsigned char head_[kHeadSize] = {};
  int head_size_ = 0;
  bool data_handed_over_ = false;  // WriteEntry came for the current entry
  std::vector<HeldEntry>* held_ = nullptr;
  size_t most_held_ = 0;
  bool holding_failed_ = false;
};

}  // namespace tarvolen

#endif  // TARVOLEN_ARCHIVE_ARCHIVE_READER_H_
