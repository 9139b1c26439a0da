/*
 * Keeps a block index beside its archive and decides later whether it still fits. Whether the
 * index comes from a caller, an index file or the archive's own bytes, it ends up as a BlockIndex
 * that KeepIndex writes under the kept name. A failure on the way deletes that name, so a stale
 * index is not left behind. ReadKeptIndex compares what was kept with the archive on disk.
 */
#include "delta/kept_index.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/archive_format.h"
#include "archive/archive_name.h"
#include "archive/checksum.h"
#include "archive/payload_cipher.h"
#include "delta/index_builder.h"
#include "util/in_parallel.h"
#include "util/own_file_names.h"

namespace tarvolen {

namespace {

// An archive is summed this many bytes at a time.
constexpr size_t kBuildPiece = 4 << 20;

// Whether `a` was modified no later than `b`.
bool NoLater(const FileStamp& a, const FileStamp& b) {
  // Equal times count as no later, since an archive and an index written right after it can get
  // the same stamp. Nanoseconds decide only within one second.
  return a.modified_seconds < b.modified_seconds ||
         (a.modified_seconds == b.modified_seconds &&
          a.modified_nanoseconds <= b.modified_nanoseconds);
}

// The index of the archive `archive` from its bytes; false when it cannot
// be read whole.
bool BuildFromArchive(Files& files, const char* archive,
                      const char* update_name, BlockIndex* index) {
  std::unique_ptr<File> file = files.Open(archive, "rb");
  if (file == nullptr || !file->Seek(0, File::Whence::kEnd)) return false;
  index->archive_size = file->Tell();
  // The size is bounded before it sets the length of the block list below.
  if (index->archive_size < kChecksumHeaderSize ||
      index->archive_size >= kArchiveFileSizeLimit ||
      !file->Seek(0, File::Whence::kBegin)) {
    return false;
  }
  char header[kChecksumHeaderSize];
  // This read also leaves the file at the first payload byte, where the loop goes on without a
  // seek.
  if (file->Read(header, sizeof(header)) != sizeof(header)) return false;
  index->checksum_header.assign(header, sizeof(header));
  const PayloadCipher cipher(ArchiveKey(update_name).c_str());
  index->blocks.resize(static_cast<size_t>(BlockCount(index->archive_size)));
  std::vector<unsigned char> piece(kBuildPiece);
  const int64_t payload = index->payload_size();
  // Each piece starts on a block boundary. With 1024-byte blocks, a payload of 5 MiB + 700 bytes
  // is read as 4 MiB, then as 1 MiB + 700 bytes whose `first` is 4096.
  for (int64_t at = 0; at < payload; at += kBuildPiece) {
    const size_t size =
        static_cast<size_t>(std::min<int64_t>(kBuildPiece, payload - at));
    if (file->Read(piece.data(), size) != size) return false;
    const size_t first = static_cast<size_t>(at / kPayloadBlockSize);
    // The count rounds up to include a short last block. Each call touches only its own bytes of
    // `piece` and its own element of the already sized `blocks`, so the helpers need no lock.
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

bool KeepIndex(Files& files, const char* archive, const BlockIndex& index) {
  const std::string name = KeptIndexName(archive);
  std::string error;
  if (!WriteBlockIndexFile(files, name.c_str(), index, &error)) {
    files.Delete(name.c_str());
    return false;
  }
  return true;
}

bool KeepIndexFile(Files& files, const char* archive, const char* index_path) {
  BlockIndex index;
  std::string error;
  // The index is parsed and written anew, not copied, so a file that does not parse is never kept.
  if (!ReadBlockIndexFile(files, index_path, &index, &error)) {
    files.Delete(KeptIndexName(archive).c_str());
    return false;
  }
  return KeepIndex(files, archive, index);
}

bool KeepBuiltIndex(Files& files, const char* archive,
                    const char* update_name) {
  BlockIndex index;
  // A failed build may have filled part of `index`, which is dropped here unwritten.
  if (!BuildFromArchive(files, archive, update_name, &index)) {
    files.Delete(KeptIndexName(archive).c_str());
    return false;
  }
  return KeepIndex(files, archive, index);
}

bool ReadKeptIndex(Files& files, const char* archive, BlockIndex* index) {
  const std::string name = KeptIndexName(archive);
  FileStamp archive_stamp;
  FileStamp kept_stamp;
  std::string error;
  // The order matters: the index must be parsed before its archive_size can be compared.
  if (!files.Stat(archive, &archive_stamp) ||
      !files.Stat(name.c_str(), &kept_stamp) ||
      !NoLater(archive_stamp, kept_stamp) ||
      !ReadBlockIndexFile(files, name.c_str(), index, &error) ||
      index->archive_size != archive_stamp.size) {
    return false;
  }
  char header[kChecksumHeaderSize];
  std::unique_ptr<File> file = files.Open(archive, "rb");
  // Size and time can agree by chance, so the stored header is compared too; a short read counts
  // as a mismatch.
  return file != nullptr &&
         file->Read(header, sizeof(header)) == sizeof(header) &&
         index->checksum_header == std::string_view(header, sizeof(header));
}

}  // namespace tarvolen
