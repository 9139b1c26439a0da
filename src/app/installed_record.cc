#include "app/installed_record.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "util/decimal.h"
#include "util/hex_bytes.h"

namespace tarvolen {

namespace {

constexpr char kFormatLine[] = "tarvolen-installed 3";
constexpr char kNoDigest[] = "none";
constexpr char kEndLine[] = "end";
constexpr size_t kMaxName = 255;
constexpr int kNanosecondDigits = 9;
constexpr int kStoredHashDigits = 16;
// A record larger than this is taken for a damaged one: a large game's
// record takes far less.
constexpr int64_t kMaxRecordSize = int64_t{64} << 20;

// The nanoseconds must be from 0 to 999999999, or the padding count is wrong. Size 7, second 100
// and nanosecond 5 give "7 100.000000005". A minus sign belongs to the seconds alone:
// "-1.500000000" is second -1 plus half a second.
void AppendStamp(const FileStamp& stamp, std::string* text) {
  std::string nanoseconds = std::to_string(stamp.modified_nanoseconds);
  nanoseconds.insert(0, kNanosecondDigits - nanoseconds.size(), '0');
  *text += std::to_string(stamp.size);
  *text += ' ';
  *text += std::to_string(stamp.modified_seconds);
  *text += '.';
  *text += nanoseconds;
}

// Where a record's lines come from.
class RecordLines {
 public:
  virtual ~RecordLines() = default;
  // The next line, without its "\n", valid until the next call; false when
  // none is ended by one.
  virtual bool Next(std::string_view* line) = 0;
  // True when nothing follows the lines taken.
  virtual bool AtEnd() = 0;
};

// The lines of a text held whole.
class TextLines final : public RecordLines {
 public:
  explicit TextLines(std::string_view text) : rest_(text) {}

  bool Next(std::string_view* line) override {
    const size_t end = rest_.find('\n');
    if (end == std::string_view::npos) return false;
    *line = rest_.substr(0, end);
    rest_.remove_prefix(end + 1);
    return true;
  }
  bool AtEnd() override { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// The lines of a record file, read a piece at a time, so that the text is
// never held whole: a file of more than kMaxRecordSize bytes, a line of
// more than kLongestLine characters or a failed read ends the lines, and
// is never at the end.
class FileLines final : public RecordLines {
 public:
  explicit FileLines(File& file)
      : file_(file), buffer_(new char[kBufferSize]) {}

  bool Next(std::string_view* line) override {
    for (;;) {
      const char* start = buffer_.get() + begin_;
      const void* found = std::memchr(start, '\n', end_ - begin_);
      if (found != nullptr) {
        const size_t length =
            static_cast<size_t>(static_cast<const char*>(found) - start);
        *line = std::string_view(start, length);
        begin_ += length + 1;
        return true;
      }
      if (end_ - begin_ > kLongestLine || !Fill()) return false;
    }
  }
  bool AtEnd() override {
    if (begin_ != end_) return false;
    Fill();
    return begin_ == end_ && !too_large_ && !file_.Failed();
  }

 private:
  // Far more than the longest line of the format (under 400 characters).
  static constexpr size_t kLongestLine = 4096;
  static constexpr size_t kBufferSize = 64 * 1024 + kLongestLine;

  // Moves what is left of the buffer to its start and reads more after
  // it; false when nothing came or the file is too large.
  bool Fill() {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    if (too_large_) return false;
    const size_t got = file_.Read(buffer_.get() + end_, kBufferSize - end_);
    end_ += got;
    read_ += static_cast<int64_t>(got);
    if (read_ > kMaxRecordSize) too_large_ = true;
    return got > 0 && !too_large_;
  }

  File& file_;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0;  // of the bytes not yet taken
  size_t end_ = 0;
  int64_t read_ = 0;
  bool too_large_ = false;
};

// Reads a record's lines one at a time and each line one field at a time;
// every read fails once anything did not match.
class RecordText {
 public:
  explicit RecordText(RecordLines& lines) : lines_(lines) {}

  // The next line, without its "\n"; false when none is ended by one.
  bool NextLine() { return lines_.Next(&line_); }
  bool LineIs(std::string_view expected) const { return line_ == expected; }
  bool AtEnd() { return lines_.AtEnd(); }

  // The next field of the line, up to a blank (which is taken).
  bool Field(std::string_view* field) {
    size_t end = line_.find(' ');
    if (end == std::string_view::npos || end == 0) return false;
    *field = line_.substr(0, end);
    line_.remove_prefix(end + 1);
    return true;
  }
  bool Word(std::string_view expected) {
    std::string_view field;
    return Field(&field) && field == expected;
  }
  bool Decimal(int64_t* value) {
    std::string_view field;
    return Field(&field) && ParseDecimal(field, value);
  }
  bool Stamp(FileStamp* stamp) {
    std::string_view time;
    if (!Decimal(&stamp->size) || !Field(&time)) return false;
    bool negative = !time.empty() && time[0] == '-';
    if (negative) time.remove_prefix(1);
    size_t point = time.find('.');
    if (point == std::string_view::npos ||
        time.size() - point - 1 != kNanosecondDigits) {
      return false;
    }
    int64_t seconds;
    std::string_view nanoseconds = time.substr(point + 1);
    int64_t fraction = 0;
    for (char c : nanoseconds) {
      if (c < '0' || c > '9') return false;
      fraction = fraction * 10 + (c - '0');
    }
    if (!ParseDecimal(time.substr(0, point), &seconds) ||
        (negative && seconds == 0)) {
      return false;
    }
    stamp->modified_seconds = negative ? -seconds : seconds;
    stamp->modified_nanoseconds = static_cast<int32_t>(fraction);
    return true;
  }
  // A stored size and hash.
  bool Stored(StoredEntry* stored) {
    std::string_view hash;
    unsigned char bytes[kStoredHashDigits / 2];
    if (!Decimal(&stored->size) || !Field(&hash) ||
        hash.size() != kStoredHashDigits ||
        !ParseLowerHex(hash, bytes, sizeof(bytes))) {
      return false;
    }
    stored->hash = 0;
    for (unsigned char byte : bytes) stored->hash = stored->hash << 8 | byte;
    return true;
  }
  // The rest of the line, a name.
  bool Name(std::string* name) {
    if (line_.empty() || line_.size() > kMaxName) return false;
    for (char c : line_) {
      if (c < 0x20 || c > 0x7e) return false;
    }
    name->assign(line_);
    line_ = {};
    return true;
  }

 private:
  RecordLines& lines_;
  std::string_view line_;
};

// The rest of a "sha256" line: a size and a SHA-256, or "none".
bool ParseDigest(RecordText& text, std::optional<FileDigest>* digest) {
  if (!text.Word("sha256")) return false;
  std::string none;
  // Only the part after "sha256 " is left to compare. The digest stays as the caller passed it,
  // empty for a new archive.
  if (text.LineIs(kNoDigest)) return text.Name(&none);
  FileDigest read;
  std::string sha256;
  if (!text.Decimal(&read.size) || !text.Name(&sha256) ||
      !ParseLowerHex(sha256, read.sha256.data(), read.sha256.size())) {
    return false;
  }
  *digest = read;
  return true;
}

bool ParseArchive(RecordText& text, InstalledArchive* archive) {
  std::string_view header;
  int64_t count;
  unsigned char bytes[kArchiveHeaderSize];
  if (!text.Word("archive") || !text.Stamp(&archive->stamp) ||
      !text.Field(&header) ||
      !ParseLowerHex(header, bytes, kArchiveHeaderSize) ||
      !text.Decimal(&count) || !text.Name(&archive->local_name)) {
    return false;
  }
  archive->header.assign(reinterpret_cast<const char*>(bytes),
                         kArchiveHeaderSize);
  if (!text.NextLine() || !ParseDigest(text, &archive->digest)) return false;
  for (int64_t i = 0; i < count; ++i) {
    InstalledFile file;
    if (!text.NextLine() || !text.Word("file") || !text.Stamp(&file.stamp) ||
        !text.Stored(&file.stored) || !text.Name(&file.name)) {
      return false;
    }
    archive->files.push_back(std::move(file));
  }
  return true;
}

// Reads the record `lines` give into `record`; false, leaving it empty,
// for anything that is not exactly the format.
bool ParseRecord(RecordLines& lines, InstalledRecord* record) {
  record->clear();
  RecordText reader(lines);
  if (!reader.NextLine() || !reader.LineIs(kFormatLine)) return false;
  for (;;) {
    if (!reader.NextLine()) break;
    if (reader.LineIs(kEndLine)) {
      if (reader.AtEnd()) return true;
      break;
    }
    InstalledArchive archive;
    if (!ParseArchive(reader, &archive)) break;
    record->push_back(std::move(archive));
  }
  record->clear();
  return false;
}

}  // namespace

std::string FormatInstalledRecord(const InstalledRecord& record) {
  std::string text = kFormatLine;
  text += '\n';
  for (const InstalledArchive& archive : record) {
    text += "archive ";
    AppendStamp(archive.stamp, &text);
    text += ' ';
    text +=
        LowerHex(reinterpret_cast<const unsigned char*>(archive.header.data()),
                 archive.header.size());
    text += ' ';
    text += std::to_string(archive.files.size());
    text += ' ';
    text += archive.local_name;
    text += "\nsha256 ";
    if (archive.digest) {
      text += std::to_string(archive.digest->size);
      text += ' ';
      text += LowerHex(archive.digest->sha256.data(),
                       archive.digest->sha256.size());
    } else {
      text += kNoDigest;
    }
    text += '\n';
    for (const InstalledFile& file : archive.files) {
      text += "file ";
      AppendStamp(file.stamp, &text);
      text += ' ';
      text += std::to_string(file.stored.size);
      text += ' ';
      unsigned char hash[kStoredHashDigits / 2];
      for (int i = 0; i < kStoredHashDigits / 2; ++i) {
        hash[i] = static_cast<unsigned char>(
            file.stored.hash >> (8 * (kStoredHashDigits / 2 - 1 - i)));
      }
      text += LowerHex(hash, sizeof(hash));
      text += ' ';
      text += file.name;
      text += '\n';
    }
  }
  text += kEndLine;
  text += '\n';
  return text;
}

bool ParseInstalledRecord(const std::string& text, InstalledRecord* record) {
  TextLines lines(text);
  return ParseRecord(lines, record);
}

InstalledRecord ReadInstalledRecord(Files& files) {
  InstalledRecord record;
  std::unique_ptr<File> file = files.Open(kInstalledFile, "rb");
  if (file == nullptr) return record;
  FileLines lines(*file);
  ParseRecord(lines, &record);
  return record;
}

bool WriteInstalledRecord(Files& files, const InstalledRecord& record) {
  const std::string text = FormatInstalledRecord(record);
  std::unique_ptr<File> file = files.Open(kInstalledTemporaryFile, "wb");
  if (file == nullptr) return false;
  bool written = file->Write(text.data(), text.size()) == text.size();
  // Close comes first in the test so that it runs even after a failed write, before the file is
  // deleted.
  if (!file->Close() || !written) {
    files.Delete(kInstalledTemporaryFile);
    return false;
  }
  // If the run stops between these two calls, no record is found next time and the archives are
  // extracted again.
  files.Delete(kInstalledFile);
  return files.Move(kInstalledTemporaryFile, kInstalledFile);
}

}  // namespace tarvolen
