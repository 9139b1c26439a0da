/*
 * Passes a body through a ring of blocks from the receiving thread to one helper, which digests
 * them in order. The receiver fills block published_ and the helper reads block digested_, both
 * outside the lock; only the counters and flags change under it. Finish drains the ring and must
 * come before the results, while the destructor abandons what is left.
 */
#include "net/body_digest.h"

#include <cstring>
#include <system_error>

namespace tarvolen {

BodyDigest::BodyDigest(bool checksum, bool sha256)
    : checksum_(checksum), sha256_(sha256) {
  if (!checksum_ && !sha256_) return;
  try {
    helper_ = std::thread(&BodyDigest::DigestBlocks, this);
  } catch (const std::system_error&) {
    // No thread to be had: Add digests on the receiving thread instead.
  }
}

BodyDigest::~BodyDigest() {
  if (!helper_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  helper_.join();
}

void BodyDigest::Add(const char* data, size_t size) {
  if (!checksum_ && !sha256_) return;
  if (!helper_.joinable()) {
    Digest(data, size);
    return;
  }
  while (size > 0) {
    Block& block = blocks_[published_ % kBlocks];
    size_t piece = kBlockSize - block.size;
    if (piece > size) piece = size;
    std::memcpy(block.bytes.get() + block.size, data, piece);
    block.size += piece;
    data += piece;
    size -= piece;
    if (block.size == kBlockSize) Publish();
  }
}

// Hands the block being filled to the helper, then waits until the block
// to be filled next has been digested.
void BodyDigest::Publish() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++published_;
  changed_.notify_all();
  // With 4 blocks and published_ 4 ahead, the next block to fill is the one the helper still
  // reads, so its size may be reset only after this wait.
  changed_.wait(lock, [this] { return published_ - digested_ < kBlocks; });
  blocks_[published_ % kBlocks].size = 0;
}

void BodyDigest::Finish() {
  if (helper_.joinable()) {
    if (blocks_[published_ % kBlocks].size > 0) Publish();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finishing_ = true;
    }
    changed_.notify_all();
    helper_.join();
  }
  // The helper has been joined by now, so nothing else touches digester_.
  if (sha256_) has_digest_ = digester_.Finish(&digest_);
}

bool BodyDigest::ChecksumMatches() const {
  return checksum_ && verifier_.Matches();
}

const FileDigest* BodyDigest::Sha256() const {
  return has_digest_ ? &digest_ : nullptr;
}

void BodyDigest::DigestBlocks() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] {
      return stopping_ || finishing_ || digested_ < published_;
    });
    // Tested before the counters, so that published blocks are dropped when stopping but digested
    // when finishing.
    if (stopping_) return;
    if (digested_ == published_) return;  // finishing, nothing left
    const Block& block = blocks_[digested_ % kBlocks];
    // The block stays the helper's until digested_ moves on, so the receiver can fill others
    // meanwhile.
    lock.unlock();
    Digest(block.bytes.get(), block.size);
    lock.lock();
    ++digested_;
    changed_.notify_all();
  }
}

void BodyDigest::Digest(const char* data, size_t size) {
  if (checksum_) verifier_.Update(data, size);
  if (sha256_) digester_.Update(data, size);
}

}  // namespace tarvolen
