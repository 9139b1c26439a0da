#include "delta/kept_index.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "archive/archive_format.h"
#include "archive/archive_name.h"
#include "archive/checksum.h"
#include "archive/payload_cipher.h"
#include "delta/segmented_index.h"
#include "util/decimal.h"
#include "util/in_parallel.h"
#include "util/own_file_names.h"

namespace tarvolen {

namespace {

constexpr char kFormatLine[] = "tarvolen-kept 1";
constexpr char kArchivePrefix[] = "archive ";
constexpr size_t kReadPiece = 64 << 10;
// An archive is summed this many bytes at a time.
constexpr size_t kBuildPiece = 4 << 20;

// The whole file `path`, of at most `limit` bytes; false when it cannot be
// read or is larger.
bool ReadText(Files& files, const char* path, int64_t limit,
              std::string* text) {
  std::unique_ptr<File> file = files.Open(path, "rb");
  if (file == nullptr) return false;
  std::vector<char> piece(kReadPiece);
  text->clear();
  for (;;) {
    const size_t got = file->Read(piece.data(), piece.size());
    text->append(piece.data(), got);
    if (static_cast<int64_t>(text->size()) > limit) return false;
    if (got < piece.size()) break;
  }
  return !file->Failed();
}

// The next line of `text` from `*at` (without its line feed), moving past
// it; false when no line feed ends it.
bool NextLine(std::string_view text, size_t* at, std::string_view* line) {
  const size_t end = text.find('\n', *at);
  if (end == std::string_view::npos) return false;
  *line = text.substr(*at, end - *at);
  *at = end + 1;
  return true;
}

// "<size> <seconds> <nanoseconds>" into `stamp`.
bool ParseStamp(std::string_view text, FileStamp* stamp) {
  int64_t values[3];
  for (int i = 0; i < 3; ++i) {
    const size_t space = text.find(' ');
    const bool last = i == 2;
    if (last != (space == std::string_view::npos)) return false;
    if (!ParseDecimal(text.substr(0, space), &values[i])) return false;
    if (!last) text.remove_prefix(space + 1);
  }
  if (values[2] >= 1000000000) return false;
  stamp->size = values[0];
  stamp->modified_seconds = values[1];
  stamp->modified_nanoseconds = static_cast<int32_t>(values[2]);
  return true;
}

// The index of the archive `archive` from its bytes; false when it cannot
// be read whole.
bool BuildFromArchive(Files& files, const char* archive,
                      const char* update_name, BlockIndex* index) {
  std::unique_ptr<File> file = files.Open(archive, "rb");
  if (file == nullptr || !file->Seek(0, File::Whence::kEnd)) return false;
  index->archive_size = file->Tell();
  if (index->archive_size < kChecksumHeaderSize ||
      index->archive_size >= kArchiveFileSizeLimit ||
      !file->Seek(0, File::Whence::kBegin)) {
    return false;
  }
  char header[kChecksumHeaderSize];
  if (file->Read(header, sizeof(header)) != sizeof(header)) return false;
  index->checksum_header.assign(header, sizeof(header));
  const PayloadCipher cipher(ArchiveKey(update_name).c_str());
  index->blocks.resize(static_cast<size_t>(BlockCount(index->archive_size)));
  std::vector<unsigned char> piece(kBuildPiece);
  const int64_t payload = index->payload_size();
  for (int64_t at = 0; at < payload; at += kBuildPiece) {
    const size_t size =
        static_cast<size_t>(std::min<int64_t>(kBuildPiece, payload - at));
    if (file->Read(piece.data(), size) != size) return false;
    const size_t first = static_cast<size_t>(at / kPayloadBlockSize);
    InParallel((size + kPayloadBlockSize - 1) / kPayloadBlockSize,
               [&](size_t k) {
                 unsigned char* block = piece.data() + k * kPayloadBlockSize;
                 const size_t length = index->block_size(first + k);
                 cipher.DecryptBlock(block, length);
                 index->blocks[first + k] = ComputeBlockSums(block, length);
               });
  }
  return true;
}

}  // namespace

std::string KeptIndexName(const char* archive) {
  return std::string(archive) + kKeptIndexSuffix;
}

bool KeepIndex(Files& files, const char* archive, std::string_view index_text) {
  const std::string name = KeptIndexName(archive);
  FileStamp stamp;
  if (!files.Stat(archive, &stamp) || stamp.size < 0 ||
      stamp.modified_seconds < 0 || stamp.modified_nanoseconds < 0) {
    files.Delete(name.c_str());
    return false;
  }
  const std::string head = std::string(kFormatLine) + "\n" + kArchivePrefix +
                           std::to_string(stamp.size) + " " +
                           std::to_string(stamp.modified_seconds) + " " +
                           std::to_string(stamp.modified_nanoseconds) + "\n";
  std::unique_ptr<File> file = files.Open(name.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok =
      file->Write(head.data(), head.size()) == head.size() &&
      file->Write(index_text.data(), index_text.size()) == index_text.size();
  ok = file->Close() && ok;
  if (!ok) files.Delete(name.c_str());
  return ok;
}

bool KeepIndexFile(Files& files, const char* archive, const char* index_path) {
  std::string text;
  if (!ReadText(files, index_path,
                SegmentedIndexFileSize(kArchiveFileSizeLimit - 1), &text)) {
    files.Delete(KeptIndexName(archive).c_str());
    return false;
  }
  return KeepIndex(files, archive, text);
}

bool KeepBuiltIndex(Files& files, const char* archive,
                    const char* update_name) {
  BlockIndex index;
  if (!BuildFromArchive(files, archive, update_name, &index)) {
    files.Delete(KeptIndexName(archive).c_str());
    return false;
  }
  return KeepIndex(files, archive, BlockIndexText(index));
}

bool ReadKeptIndex(Files& files, const char* archive, BlockIndex* index) {
  FileStamp now;
  if (!files.Stat(archive, &now)) return false;
  std::string text;
  // The two head lines are short: a few dozen bytes cover them.
  if (!ReadText(files, KeptIndexName(archive).c_str(),
                SegmentedIndexFileSize(kArchiveFileSizeLimit - 1) + 100,
                &text)) {
    return false;
  }
  size_t at = 0;
  std::string_view line;
  FileStamp kept;
  if (!NextLine(text, &at, &line) || line != kFormatLine ||
      !NextLine(text, &at, &line) || !line.starts_with(kArchivePrefix) ||
      !ParseStamp(line.substr(sizeof(kArchivePrefix) - 1), &kept) ||
      kept != now) {
    return false;
  }
  std::string error;
  if (!ParseBlockIndex(std::string_view(text).substr(at), index, &error) ||
      index->archive_size != now.size) {
    return false;
  }
  char header[kChecksumHeaderSize];
  std::unique_ptr<File> file = files.Open(archive, "rb");
  return file != nullptr &&
         file->Read(header, sizeof(header)) == sizeof(header) &&
         index->checksum_header == std::string_view(header, sizeof(header));
}

}  // namespace tarvolen
