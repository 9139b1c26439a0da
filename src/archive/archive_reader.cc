/*
 * Reads an archive's decrypted payload as one stream, cuts it into entries and passes them to
 * virtual entry operations, which ArchiveExtractor implements by writing files. ExtractArchive
 * fills a window: ReadEntry loads an entry whole, UnpackAhead decides whether a helper starts
 * unpacking it, and HandOver takes the front entry from BeginEntry to EndEntry. The payload has a
 * single read position, so reading and the operations stay on the calling thread, while a helper's
 * job works on the one entry it was given. A failure met in an entry is kept there and surfaces
 * only in that entry's turn.
 */
#include "archive/archive_reader.h"

#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "archive/archive_name.h"
#include "archive/entry_unpack.h"
#include "archive/hex_size.h"
#include "archive/xxh64.h"
#include "platform/files.h"
#include "report/reporter.h"
#include "util/helper_pool.h"
#include "util/path_guard.h"
#include "util/text.h"

namespace tarvolen {

namespace {

using Buffer = std::unique_ptr<unsigned char[]>;

// Sizes come from the archive, so a failed allocation is returned as null for ReadEntryData to
// report instead of throwing. A size of 0 still gives a non-null buffer, so an empty entry does
// not look like a lack of memory.
Buffer Allocate(uint32_t size) {
  return Buffer(new (std::nothrow) unsigned char[size]);
}

// An ELF binary or a "#!" script, by the first bytes of its data.
bool IsProgram(const unsigned char* head, int head_size) {
  static constexpr unsigned char kElfMagic[4] = {0x7f, 'E', 'L', 'F'};
  // The size tests matter because head_ keeps bytes of earlier entries: after a "#!" file, a
  // one-byte "#" file would still have '!' at head[1].
  bool elf = head_size >= 4 && std::memcmp(head, kElfMagic, 4) == 0;
  bool script = head_size >= 2 && head[0] == '#' && head[1] == '!';
  return elf || script;
}

}  // namespace

ArchiveReader::ArchiveReader(Files& files, Reporter& reporter,
                             const char* archive_path, const char* update_name)
    : field_{},
      file_(files, reporter, archive_path, "rb",
            ArchiveKey(update_name).c_str()) {}

ArchiveReader::ArchiveReader(std::unique_ptr<File> archive, Reporter& reporter,
                             const char* update_name)
    : field_{},
      file_(std::move(archive), reporter, ArchiveKey(update_name).c_str()) {}

// The text stays valid only until the next call, which overwrites field_. `n` must be below 256 to
// leave room for the terminator: a 128-byte name without a NUL is ended at field_[128].
const char* ArchiveReader::ReadField(int n) {
  std::memset(field_, 0, sizeof(field_));
  int got = file_.Read(field_, n);
  field_[got] = '\0';
  return field_;
}

// An entry read whole, waiting for its turn to be handed over.
struct ArchiveReader::PendingEntry {
  std::string name;
  EntryHeader header;
  // Met while reading it: the entry is handed over with none of its data,
  // and the reading ends with it.
  const char* failure = nullptr;
  bool raw = false;
  EntryPacking packing = EntryPacking::kZlib;
  Buffer stored;
  Buffer output;     // packed entries: room for the declared unpacked size
  int64_t held = 0;  // bytes of its buffers
  // Its unpacking, queued on the helpers or not (done in its turn).
  std::optional<size_t> job;
  // Set by Unpack, read only after it.
  const char* unpack_failure = nullptr;
  size_t unpacked_length = 0;

  // Runs on a helper or in the entry's turn, not both. The unpacked length may come out below the
  // declared size.
  void Unpack() {
    unpack_failure =
        UnpackEntry(packing, stored.get(), header.stored_size, output.get(),
                    header.unpacked_size, &unpacked_length);
  }
};

const char* ArchiveReader::ExtractArchive() {
  // Nothing of a file this large is read: a launcher with 32-bit positions
  // would take it for another payload.
  if (file_.file_size() >= kArchiveFileSizeLimit) return "Bad file size";
  // A wrong key also ends here, since the magic then decrypts to other bytes.
  if (std::strcmp(ReadField(kArchiveMagicSize), kArchiveMagic) != 0) {
    return "Bad File ID";
  }
  // The window goes after the helpers, which are joined first.
  std::deque<PendingEntry> window;
  HelperPool helpers(HelpersForCores());
  int64_t held = 0;
  bool reading = true;
  for (;;) {
    // The bytes are tested before an entry is read, so one entry may overshoot: with 60,000,000
    // held, an entry of 150,000,000 is still taken, and the next waits until the sum is below
    // 67,108,864 again.
    while (reading && (window.empty() ||
                       (window.size() < kEntriesAhead && held < kBytesAhead))) {
      PendingEntry read;
      if (!ReadEntry(&read)) {
        reading = false;
        break;
      }
      // After a failure the stream is no longer known to stand at the start of an entry, so
      // nothing can be read behind it.
      if (read.failure != nullptr) reading = false;
      held += read.held;
      // The entry is moved into its final place before its job is queued, because the job refers
      // to it by address. A deque keeps its elements in place when others are added at the back or
      // removed at the front; a vector would not.
      PendingEntry& entry = window.emplace_back(std::move(read));
      if (entry.failure == nullptr && !entry.raw &&
          UnpackAhead(entry.name.c_str(), entry.stored.get(),
                      static_cast<int>(entry.header.stored_size))) {
        entry.job = helpers.Add([&entry] { entry.Unpack(); });
      }
    }
    // Empty here means that the end was reached and each entry handed over; a failed entry would
    // have returned its text below.
    if (window.empty()) return nullptr;
    const char* failure = HandOver(window.front(), helpers);
    if (failure != nullptr) return failure;
    held -= window.front().held;
    window.pop_front();
  }
}

bool ArchiveReader::ReadEntry(PendingEntry* entry) {
  const char* name = ReadField(kEntryNameSize);
  if (name[0] == '\0') return false;
  // Copied now, because the ReadField calls in ReadEntryData overwrite the text `name` points to.
  entry->name = name;
  entry->failure = ReadEntryData(entry);
  if (entry->failure != nullptr) {
    entry->stored.reset();
    entry->output.reset();
    entry->held = 0;
  }
  // A failed entry counts as read, so that it still gets its BeginEntry and EndEntry.
  return true;
}

const char* ArchiveReader::ReadEntryData(PendingEntry* entry) {
  EntryHeader& header = entry->header;
  // Text that is not upper-case hex still gives a number: "0000000a" is 49 and "0x00000A" is 0.
  // The limit checked next also keeps the casts to int in range.
  uint32_t stored_size = DecodeHexSize(ReadField(kEntrySizeFieldSize));
  if (stored_size > kMaxEntrySize) return "Bad file size";
  header.stored_size = stored_size;
  const char* method = ReadField(kEntryMethodSize);
  std::memcpy(header.method, method, sizeof(header.method) - 1);
  const int stored = static_cast<int>(stored_size);

  // Only this method is compared with its case: "RAW " falls through to "Bad Compression Type",
  // while "ZLIB" is accepted. A raw entry has no second size field.
  if (std::strcmp(method, kMethodRaw) == 0) {
    entry->raw = true;
    entry->stored = Allocate(stored_size);
    if (entry->stored == nullptr) return "Out of memory";
    entry->held = stored_size;
    if (file_.Read(entry->stored.get(), stored) < stored) {
      return "Unexpected EOF";
    }
    header.unpacked_size = stored_size;
    return nullptr;
  }

  // Both comparisons must come before the next ReadField, which overwrites `method`.
  bool zlib = EqualsIgnoreCase(method, kMethodZlib);
  if (!zlib && !EqualsIgnoreCase(method, kMethodBzip)) {
    return "Bad Compression Type";
  }
  entry->packing = zlib ? EntryPacking::kZlib : EntryPacking::kBzip;
  uint32_t unpacked_size = DecodeHexSize(ReadField(kEntrySizeFieldSize));
  if (unpacked_size > kMaxEntrySize) return "Bad file size";
  header.unpacked_size = unpacked_size;
  entry->output = Allocate(unpacked_size);
  if (entry->output == nullptr) return "Out of memory";
  entry->stored = Allocate(stored_size);
  if (entry->stored == nullptr) return "Out of memory";
  entry->held = int64_t{stored_size} + unpacked_size;
  if (file_.Read(entry->stored.get(), stored) < stored) {
    return "Unexpected EOF";
  }
  return nullptr;
}

const char* ArchiveReader::HandOver(PendingEntry& entry, HelperPool& helpers) {
  BeginEntry(entry.name.c_str());
  const char* failure = HandOverData(entry, helpers);
  EndEntry();
  return failure;
}

const char* ArchiveReader::HandOverData(PendingEntry& entry,
                                        HelperPool& helpers) {
  // Set in the entry's turn, not while reading, since entries read ahead would otherwise replace
  // it with their own headers.
  entry_header_ = entry.header;
  if (entry.failure != nullptr) return entry.failure;
  const int stored = static_cast<int>(entry.header.stored_size);
  if (!WantsEntryData(entry.stored.get(), stored)) return nullptr;
  if (entry.raw) {
    WriteEntry(entry.stored.get(), stored);
    return nullptr;
  }
  if (entry.job) {
    helpers.Await(*entry.job);
  } else {
    entry.Unpack();
  }
  if (entry.unpack_failure != nullptr) return entry.unpack_failure;
  entry.stored.reset();
  // The real length is written, not the declared one: 11 bytes unpacked from an entry that
  // declares 100 make an 11-byte file.
  WriteEntry(entry.output.get(), static_cast<int>(entry.unpacked_length));
  return nullptr;
}

bool ArchiveReader::WantsEntryData(const unsigned char*, int) { return true; }

bool ArchiveReader::UnpackAhead(const char*, const unsigned char*, int) {
  return true;
}

bool EntryFilter::MightWrite(const char*, const StoredEntry&) { return true; }

ArchiveExtractor::ArchiveExtractor(Files& files, Reporter& reporter,
                                   const char* archive_path,
                                   const char* update_name,
                                   const OwnFiles& own_files,
                                   CreateOptions options)
    : ArchiveReader(files, reporter, archive_path, update_name),
      files_(files),
      reporter_(reporter),
      own_files_(own_files),
      options_(options) {}

ArchiveExtractor::ArchiveExtractor(std::unique_ptr<File> archive, Files& files,
                                   Reporter& reporter, const char* update_name,
                                   const OwnFiles& own_files,
                                   CreateOptions options)
    : ArchiveReader(std::move(archive), reporter, update_name),
      files_(files),
      reporter_(reporter),
      own_files_(own_files),
      options_(options) {}

ArchiveExtractor::~ArchiveExtractor() = default;

bool ArchiveExtractor::MayWrite(const char* name) const {
  return FindPathFault(name) == PathFault::kNone &&
         !NamesOwnFile(own_files_, OwnFileUse::kEntry, name);
}

void ArchiveExtractor::BeginEntry(const char* name) {
  path_ = name;
  head_size_ = 0;
  data_handed_over_ = false;
  stored_ = StoredEntry();
  if (Stopped()) return;
  if (!MayWrite(name)) {
    if (held_ != nullptr) {
      holding_failed_ = true;
      return;
    }
    FatalStop(reporter_, "Fatal: Unable to extract file: %s",
              PrintablePath(name).c_str());
  }
  // Without a filter the file is created before a reading failure is looked at, so a failed entry
  // is shown and, unless replacing, leaves an empty file.
  if (filter_ == nullptr) OpenEntry();
}

void ArchiveExtractor::OpenEntry() {
  // Tested before creation, so no surplus temporary file is made: with a limit of 2, the third
  // entry ends the holding.
  if (held_ != nullptr && held_->size() >= most_held_) {
    holding_failed_ = true;
    return;
  }
  output_ = files_.CreateInGameFolder(path_.c_str(), options_);
  if (output_ == nullptr) {
    if (held_ != nullptr) {
      holding_failed_ = true;
      return;
    }
    FatalStop(reporter_, "Fatal: Unable to extract file: %s",
              PrintablePath(path_.c_str()).c_str());
  }
  if (held_ == nullptr) SetStatus(reporter_, "Extracting - %s", path_.c_str());
}

bool ArchiveExtractor::WantsEntryData(const unsigned char* stored, int count) {
  if (Stopped()) return false;
  if (observer_ == nullptr && filter_ == nullptr) return true;
  stored_.size = count;
  stored_.hash = Xxh64(stored, static_cast<size_t>(count));
  if (filter_ == nullptr) return true;
  if (!filter_->MustWrite(path_.c_str(), stored_)) return false;
  // When holding, this may fail and leave output_ null; WriteEntry and EndEntry then do nothing.
  OpenEntry();
  return true;
}

bool ArchiveExtractor::UnpackAhead(const char* name,
                                   const unsigned char* stored, int count) {
  // The reader walks on to the archive's end after the holding has failed; this keeps further
  // entries from being queued for unpacking.
  if (Stopped()) return false;
  if (filter_ == nullptr) return true;
  // Kept in a local, because this may run many entries early, before BeginEntry resets stored_ for
  // the entry.
  const StoredEntry entry{count, Xxh64(stored, static_cast<size_t>(count))};
  return filter_->MightWrite(name, entry);
}

void ArchiveExtractor::WriteEntry(const unsigned char* bytes, int count) {
  if (output_ == nullptr) return;
  int head = count < kHeadSize ? count : kHeadSize;
  std::memcpy(head_, bytes, head);
  head_size_ = head;
  // Set for an empty entry too, so a count of 0 replaces the old file with an empty one, unlike an
  // entry that failed before its data came.
  data_handed_over_ = true;
  int written = static_cast<int>(output_->Write(bytes, count));
  // A file cut short (a full disk) must not pass for an extracted one.
  if (written != count) StopWithUnextractedEntry();
}

void ArchiveExtractor::EndEntry() {
  if (output_ == nullptr) return;
  // A replacement without its data is given up: the old file stays.
  if (options_.replace_on_close && !data_handed_over_) {
    output_.reset();
    return;
  }
  // On the open file, so that nothing else by its name is ever changed.
  if (IsProgram(head_, head_size_)) output_->MakeExecutable();
  if (held_ != nullptr) {
    // A full disk shows as early as it can; the rename waits.
    if (!output_->Flush()) {
      StopWithUnextractedEntry();
      return;
    }
    held_->push_back({path_, std::move(output_)});
    if (observer_ != nullptr) observer_->EntryWritten(path_.c_str(), stored_);
    return;
  }
  bool closed = output_->Close();
  output_.reset();
  if (!closed) StopWithUnextractedEntry();
  if (observer_ != nullptr) observer_->EntryWritten(path_.c_str(), stored_);
}

void ArchiveExtractor::StopWithUnextractedEntry() {
  // A replacement's temporary file goes; the old file stays.
  if (options_.replace_on_close) output_.reset();
  if (held_ != nullptr) {
    // With output_ null, the EndEntry that follows a failed write returns at once and the cut file
    // never enters the held list.
    output_.reset();
    holding_failed_ = true;
    return;
  }
  FatalStop(reporter_, "Fatal: Unable to extract file: %s", path_.c_str());
}

}  // namespace tarvolen
