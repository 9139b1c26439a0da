/*
 * Makes, stores, loads and checks the block index of an archive file. BuildBlockIndex reads the
 * file once from front to back, feeding its encrypted bytes to the checksum and its decrypted
 * blocks to the block sums. WriteBlockIndexFile and ReadBlockIndexFile carry an index to disk and
 * back as text, and IndexMatchesArchive builds a fresh index to compare a given one with. Fail
 * stores the reason and returns false, so a function can refuse in one statement.
 */
#include "delta/index_builder.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "archive/archive_format.h"
#include "archive/archive_name.h"
#include "archive/checksum.h"
#include "archive/payload_cipher.h"
#include "delta/segmented_index.h"

namespace tarvolen {

namespace {

constexpr size_t kStreamBuffer = 64 << 10;

bool Fail(std::string* error, std::string reason) {
  *error = std::move(reason);
  return false;
}

}  // namespace

bool BuildBlockIndex(Files& files, const char* path, const char* update_name,
                     BlockIndex* index, std::string* error) {
  std::unique_ptr<File> file = files.Open(path, "rb");
  if (file == nullptr) return Fail(error, "cannot be read");
  file->SetBuffer(kStreamBuffer);
  if (!file->Seek(0, File::Whence::kEnd)) return Fail(error, "cannot be read");
  BlockIndex built;
  built.archive_size = file->Tell();
  if (built.archive_size < 0 || !file->Seek(0, File::Whence::kBegin)) {
    return Fail(error, "cannot be read");
  }
  if (built.archive_size < kChecksumHeaderSize) {
    return Fail(error, "is no archive: shorter than its checksum header");
  }
  if (built.archive_size >= kArchiveFileSizeLimit) {
    return Fail(error,
                "is no archive: " + std::to_string(kArchiveFileSizeLimit) +
                    " bytes or more");
  }
  // The one byte beyond the header stays zero and ends the text for the assignment to
  // checksum_header below.
  char header[kChecksumHeaderSize + 1] = {};
  if (file->Read(header, kChecksumHeaderSize) !=
      static_cast<size_t>(kChecksumHeaderSize)) {
    return Fail(error, "cannot be read");
  }
  built.checksum_header = header;

  const PayloadCipher cipher(ArchiveKey(update_name).c_str());
  DownloadChecksum checksum;
  const int64_t count = BlockCount(built.archive_size);
  built.blocks.reserve(static_cast<size_t>(count));
  unsigned char block[kPayloadBlockSize];
  bool magic = false;
  for (int64_t k = 0; k < count; ++k) {
    const size_t size = built.block_size(static_cast<size_t>(k));
    if (file->Read(block, size) != size) return Fail(error, "cannot be read");
    // The checksum covers the encrypted bytes, so it must be updated before DecryptBlock
    // overwrites the block in place.
    checksum.Update(block, size);
    cipher.DecryptBlock(block, size);
    if (k == 0) {
      // The size test keeps bytes beyond a short first block out of the comparison. With no
      // payload blocks at all, magic stays false and the file is refused.
      magic = size >= static_cast<size_t>(kArchiveMagicSize) &&
              std::memcmp(block, kArchiveMagic, kArchiveMagicSize) == 0;
    }
    built.blocks.push_back(ComputeBlockSums(block, size));
  }
  char computed[kChecksumHeaderSize + 1];
  checksum.Header(computed);
  // Checked before the magic, so that a damaged file is reported as such, and the magic error is
  // left for an undamaged file with another key or other contents.
  if (built.checksum_header != computed) {
    return Fail(error, "its checksum header does not match its contents");
  }
  if (!magic) return Fail(error, "does not decrypt under the update name");
  *index = std::move(built);
  return true;
}

bool WriteBlockIndexFile(Files& files, const char* path,
                         const BlockIndex& index, std::string* error,
                         IndexVersion version) {
  const std::string text = version == IndexVersion::kV1
                               ? BlockIndexText(index)
                               : SegmentedIndexText(index);
  std::unique_ptr<File> file = files.Open(path, "wb");
  if (file == nullptr) return Fail(error, "cannot be created");
  bool ok = file->Write(text.data(), text.size()) == text.size();
  // Close stands first in the expression so that it runs after a short write too; its result
  // counts because buffered bytes may not be written until then.
  ok = file->Close() && ok;
  if (!ok) return Fail(error, "cannot be written");
  return true;
}

bool ReadBlockIndexFile(Files& files, const char* path, BlockIndex* index,
                        std::string* error) {
  std::unique_ptr<File> file = files.Open(path, "rb");
  if (file == nullptr) return Fail(error, "cannot be read");
  // Sized for the largest archive BuildBlockIndex accepts, one byte under the limit.
  const int64_t limit = SegmentedIndexFileSize(kArchiveFileSizeLimit - 1);
  std::string text;
  std::vector<char> piece(kStreamBuffer);
  for (;;) {
    size_t got = file->Read(piece.data(), piece.size());
    text.append(piece.data(), got);
    if (static_cast<int64_t>(text.size()) > limit) {
      return Fail(error, "larger than " + std::to_string(limit) + " bytes");
    }
    // A short piece means the end of the file or a read error; Failed below tells the two apart.
    if (got < piece.size()) break;
  }
  if (file->Failed()) return Fail(error, "cannot be read");
  return ParseBlockIndex(text, index, error);
}

bool IndexMatchesArchive(Files& files, const BlockIndex& index,
                         const char* archive_path, const char* update_name,
                         std::string* error) {
  BlockIndex actual;
  if (!BuildBlockIndex(files, archive_path, update_name, &actual, error)) {
    return false;
  }
  if (index.archive_size != actual.archive_size) {
    return Fail(error, "archive-size " + std::to_string(index.archive_size) +
                           ", the archive has " +
                           std::to_string(actual.archive_size) + " bytes");
  }
  if (index.checksum_header != actual.checksum_header) {
    return Fail(error, "checksum " + index.checksum_header +
                           ", the archive has " + actual.checksum_header);
  }
  // An index with too few blocks fails in this loop, one with too many fails at the count after
  // it. Against 4 blocks, a matching 3 give "block 3 differs" and a matching 5 give "block count
  // differs".
  for (size_t k = 0; k < actual.blocks.size(); ++k) {
    if (k >= index.blocks.size() || index.blocks[k] != actual.blocks[k]) {
      return Fail(error, "block " + std::to_string(k) + " differs");
    }
  }
  if (index.blocks.size() != actual.blocks.size()) {
    return Fail(error, "block count differs");
  }
  return true;
}

}  // namespace tarvolen
