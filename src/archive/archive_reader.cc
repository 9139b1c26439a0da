#include "archive/archive_reader.h"

#include <bzlib.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>

#include "archive/archive_name.h"
#include "archive/hex_size.h"
#include "archive/xxh64.h"
#include "platform/files.h"
#include "report/reporter.h"
#include "util/path_guard.h"
#include "util/text.h"

namespace tarvolen {

namespace {

using Buffer = std::unique_ptr<unsigned char[]>;

Buffer Allocate(uint32_t size) {
  return Buffer(new (std::nothrow) unsigned char[size]);
}

// An ELF binary or a "#!" script, by the first bytes of its data.
bool IsProgram(const unsigned char* head, int head_size) {
  static constexpr unsigned char kElfMagic[4] = {0x7f, 'E', 'L', 'F'};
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

const char* ArchiveReader::ReadField(int n) {
  std::memset(field_, 0, sizeof(field_));
  int got = file_.Read(field_, n);
  field_[got] = '\0';
  return field_;
}

const char* ArchiveReader::ExtractArchive() {
  // Nothing of a file this large is read: a launcher with 32-bit positions
  // would take it for another payload.
  if (file_.file_size() >= kArchiveFileSizeLimit) return "Bad file size";
  if (std::strcmp(ReadField(kArchiveMagicSize), kArchiveMagic) != 0) {
    return "Bad File ID";
  }
  for (;;) {
    const char* name = ReadField(kEntryNameSize);
    if (name[0] == '\0') return nullptr;
    BeginEntry(name);
    const char* failure = ReadEntryData();
    EndEntry();
    if (failure != nullptr) return failure;
  }
}

const char* ArchiveReader::ReadEntryData() {
  entry_header_ = EntryHeader();
  uint32_t stored_size = DecodeHexSize(ReadField(kEntrySizeFieldSize));
  if (stored_size > kMaxEntrySize) return "Bad file size";
  entry_header_.stored_size = stored_size;
  const char* method = ReadField(kEntryMethodSize);
  std::memcpy(entry_header_.method, method, sizeof(entry_header_.method) - 1);
  const int stored = static_cast<int>(stored_size);

  if (std::strcmp(method, kMethodRaw) == 0) {
    Buffer data = Allocate(stored_size);
    if (data == nullptr) return "Out of memory";
    if (file_.Read(data.get(), stored) < stored) return "Unexpected EOF";
    entry_header_.unpacked_size = stored_size;
    if (!WantsEntryData(data.get(), stored)) return nullptr;
    WriteEntry(data.get(), stored);
    return nullptr;
  }

  bool zlib = EqualsIgnoreCase(method, kMethodZlib);
  if (!zlib && !EqualsIgnoreCase(method, kMethodBzip)) {
    return "Bad Compression Type";
  }
  uint32_t unpacked_size = DecodeHexSize(ReadField(kEntrySizeFieldSize));
  if (unpacked_size > kMaxEntrySize) return "Bad file size";
  entry_header_.unpacked_size = unpacked_size;
  Buffer output = Allocate(unpacked_size);
  if (output == nullptr) return "Out of memory";
  Buffer input = Allocate(stored_size);
  if (input == nullptr) return "Out of memory";
  if (file_.Read(input.get(), stored) < stored) return "Unexpected EOF";
  if (!WantsEntryData(input.get(), stored)) return nullptr;

  size_t length;
  if (zlib) {
    uLongf output_length = unpacked_size;
    if (uncompress(output.get(), &output_length, input.get(), stored_size) !=
        Z_OK) {
      return "Invalid compressed data";
    }
    length = output_length;
  } else {
    unsigned int output_length = unpacked_size;
    if (BZ2_bzBuffToBuffDecompress(
            reinterpret_cast<char*>(output.get()), &output_length,
            reinterpret_cast<char*>(input.get()), stored_size, /*small=*/0,
            /*verbosity=*/0) != BZ_OK) {
      return "Invalid bzip2 data";
    }
    length = output_length;
  }
  input.reset();
  WriteEntry(output.get(), static_cast<int>(length));
  return nullptr;
}

bool ArchiveReader::WantsEntryData(const unsigned char*, int) { return true; }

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
  if (!MayWrite(name)) {
    FatalStop(reporter_, "Fatal: Unable to extract file: %s",
              PrintablePath(name).c_str());
  }
  if (filter_ == nullptr) OpenEntry();
}

void ArchiveExtractor::OpenEntry() {
  output_ = files_.CreateInGameFolder(path_.c_str(), options_);
  if (output_ == nullptr) {
    FatalStop(reporter_, "Fatal: Unable to extract file: %s",
              PrintablePath(path_.c_str()).c_str());
  }
  SetStatus(reporter_, "Extracting - %s", path_.c_str());
}

bool ArchiveExtractor::WantsEntryData(const unsigned char* stored, int count) {
  if (observer_ == nullptr && filter_ == nullptr) return true;
  stored_.size = count;
  stored_.hash = Xxh64(stored, static_cast<size_t>(count));
  if (filter_ == nullptr) return true;
  if (!filter_->MustWrite(path_.c_str(), stored_)) return false;
  OpenEntry();
  return true;
}

void ArchiveExtractor::WriteEntry(const unsigned char* bytes, int count) {
  if (output_ == nullptr) return;
  int head = count < kHeadSize ? count : kHeadSize;
  std::memcpy(head_, bytes, head);
  head_size_ = head;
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
  bool closed = output_->Close();
  output_.reset();
  if (!closed) StopWithUnextractedEntry();
  if (observer_ != nullptr) observer_->EntryWritten(path_.c_str(), stored_);
}

void ArchiveExtractor::StopWithUnextractedEntry() {
  // A replacement's temporary file goes; the old file stays.
  if (options_.replace_on_close) output_.reset();
  FatalStop(reporter_, "Fatal: Unable to extract file: %s", path_.c_str());
}

}  // namespace tarvolen
