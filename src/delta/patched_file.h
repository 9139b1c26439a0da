#ifndef TARVOLEN_DELTA_PATCHED_FILE_H_
#define TARVOLEN_DELTA_PATCHED_FILE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/payload_cipher.h"
#include "delta/block_index.h"

namespace tarvolen {

// Where a patched archive's bytes go: the file it is put together in.
class BlockWriter {
 public:
  virtual ~BlockWriter() = default;
  // Writes `size` bytes at byte `offset` of the file (header included). A
  // failure is the writer's own to handle (the temporary download makes it
  // a fatal stop).
  virtual void WriteAt(int64_t offset, const char* data, size_t size) = 0;
};

// The new archive as it is put together in its file: which of the payload
// blocks of `index` are in place, each checked against the index (or found
// by a BlockMatcher, which checked it). Every block starts missing; a block
// is written at most once and, once in place, is never written again, so
// whichever source offers it first wins. Blocks are numbered as in the
// index (0 up to index.blocks.size() - 1); each is written at
// index.file_offset, `index.block_size` bytes, encrypted with `cipher`.
// One thread at a time; `index`, `cipher` and `file` must outlive it.
class PatchedFile {
 public:
  PatchedFile(const BlockIndex& index, const PayloadCipher& cipher,
              BlockWriter& file);
  PatchedFile(const PatchedFile&) = delete;
  PatchedFile& operator=(const PatchedFile&) = delete;

  // The blocks not yet in place.
  int64_t missing() const { return missing_; }
  bool complete() const { return missing_ == 0; }
  bool in_place(int64_t block) const {
    return in_place_[static_cast<size_t>(block)];
  }

  // Takes the encrypted `data` of block `block` when it has the block's
  // size and decrypts to the indexed plaintext; writes it unless `written`
  // (it stands in the file already). False, writing nothing, for a block
  // already in place, one of another size or other bytes.
  bool OfferEncrypted(int64_t block, const char* data, size_t size,
                      bool written);

  // Takes the encrypted `data` of block `block` as it is, unchecked: bytes
  // whose plaintext the caller confirmed with the strong hash. Nothing is
  // written for a block already in place.
  void PutEncrypted(int64_t block, const char* data, size_t size);

  // Takes block `block` as it stands in the file already, unchecked: for
  // bytes that the caller has the whole file checked for before it trusts
  // it. Nothing is written; nothing is done for a block already in place.
  void TakeAsWritten(int64_t block);

  // Takes the plaintext of block `block`, confirmed as PutEncrypted's,
  // encrypted. Nothing is written for a block already in place.
  void OfferPlain(int64_t block, const unsigned char* plain, size_t size);

 private:
  void Mark(int64_t block);

  const BlockIndex& index_;
  const PayloadCipher& cipher_;
  BlockWriter& file_;
  std::vector<bool> in_place_;
  int64_t missing_;
};

}  // namespace tarvolen

#endif  // TARVOLEN_DELTA_PATCHED_FILE_H_
