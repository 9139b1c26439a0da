#include "delta/patched_file.h"

#include <cstring>

namespace tarvolen {

PatchedFile::PatchedFile(const BlockIndex& index, const PayloadCipher& cipher,
                         BlockWriter& file)
    : index_(index),
      cipher_(cipher),
      file_(file),
      in_place_(index.blocks.size(), false),
      missing_(static_cast<int64_t>(index.blocks.size())) {}

bool PatchedFile::OfferEncrypted(int64_t block, const char* data, size_t size,
                                 bool written) {
  const size_t k = static_cast<size_t>(block);
  if (in_place(block) || size != index_.block_size(k)) return false;
  unsigned char plain[kPayloadBlockSize];
  std::memcpy(plain, data, size);
  cipher_.DecryptBlock(plain, size);
  if (!IsIndexedBlock(index_, k, plain, size)) return false;
  if (!written) file_.WriteAt(index_.file_offset(k), data, size);
  Mark(block);
  return true;
}

void PatchedFile::PutEncrypted(int64_t block, const char* data, size_t size) {
  if (in_place(block)) return;
  file_.WriteAt(index_.file_offset(static_cast<size_t>(block)), data, size);
  Mark(block);
}

void PatchedFile::TakeAsWritten(int64_t block) {
  if (!in_place(block)) Mark(block);
}

void PatchedFile::OfferPlain(int64_t block, const unsigned char* plain,
                             size_t size) {
  if (in_place(block)) return;
  unsigned char data[kPayloadBlockSize];
  std::memcpy(data, plain, size);
  cipher_.EncryptBlock(data, size);
  file_.WriteAt(index_.file_offset(static_cast<size_t>(block)),
                reinterpret_cast<const char*>(data), size);
  Mark(block);
}

void PatchedFile::Mark(int64_t block) {
  in_place_[static_cast<size_t>(block)] = true;
  --missing_;
}

}  // namespace tarvolen
