#include "delta/found_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/block_data.h"

namespace tarvolen {
namespace {

using testing::Bytes;
using testing::RandomBytes;

class FileWriter final : public BlockWriter {
 public:
  void WriteAt(int64_t offset, const char* data, size_t size) override {
    const size_t end = static_cast<size_t>(offset) + size;
    if (file.size() < end) file.resize(end, '\0');
    file.replace(static_cast<size_t>(offset), size, data, size);
    offsets.push_back(offset);
  }

  std::string file;
  std::vector<int64_t> offsets;
};

// A new payload of more full blocks than one run encrypts, and a short last
// block; a piece of old payload that holds new block 3 at a block's place
// and then the whole new payload moved by 7 bytes.
class PutFoundBlocksTest : public ::testing::Test {
 protected:
  static constexpr size_t kFull = kEncryptRunBlocks + 6;
  static constexpr size_t kShort = 300;
  static constexpr size_t kMoved = 1024 + 7;  // where new block 0 stands

  PutFoundBlocksTest()
      : cipher_("key"),
        payload_(RandomBytes(kFull * 1024 + kShort, 1)),
        piece_((kFull + 3) * 1024) {
    index_.archive_size = 24 + static_cast<int64_t>(payload_.size());
    for (size_t at = 0; at < payload_.size(); at += 1024) {
      index_.blocks.push_back(ComputeBlockSums(
          payload_.data() + at, std::min<size_t>(1024, payload_.size() - at)));
    }
    Bytes old(piece_.capacity());
    std::memcpy(old.data(), payload_.data() + 3 * 1024, 1024);
    std::memcpy(old.data() + kMoved, payload_.data(), payload_.size());
    piece_.offset = 0;
    piece_.size = old.size();
    std::memcpy(piece_.plain.data(), old.data(), old.size());
    cipher_.EncryptBlocks(old.data(), old.size());
    std::memcpy(piece_.stored.data(), old.data(), old.size());
  }

  // The new archive's stored bytes of block `k`.
  std::string Expected(size_t k) {
    const size_t size = index_.block_size(k);
    Bytes data(payload_.begin() + static_cast<std::ptrdiff_t>(k * 1024),
               payload_.begin() + static_cast<std::ptrdiff_t>(k * 1024 + size));
    cipher_.EncryptBlock(data.data(), size);
    return std::string(data.begin(), data.end());
  }

  PayloadCipher cipher_;
  Bytes payload_;
  BlockIndex index_;
  ScanPiece piece_;
  FileWriter writer_;
};

TEST_F(PutFoundBlocksTest, CopiesBlocksAtAPlaceAndEncryptsTheRestInRuns) {
  // The worst order: the short block first, block 3 at its aligned copy
  // last, every other block moved.
  std::vector<FoundBlock> found = {{kFull, &piece_, kMoved + kFull * 1024}};
  for (size_t k = 0; k < kFull; ++k) {
    if (k != 3) found.push_back({k, &piece_, kMoved + k * 1024});
  }
  found.push_back({3, &piece_, 0});
  PatchedFile patched(index_, cipher_, writer_);
  PutFoundBlocks(index_, cipher_, found, patched);

  ASSERT_TRUE(patched.complete());
  for (size_t k = 0; k <= kFull; ++k) {
    EXPECT_EQ(writer_.file.substr(static_cast<size_t>(index_.file_offset(k)),
                                  index_.block_size(k)),
              Expected(k))
        << "block " << k;
  }
  // Copied first, then the full blocks encrypted anew, the short one last.
  std::vector<int64_t> order = {index_.file_offset(3)};
  for (size_t k = 0; k < kFull; ++k) {
    if (k != 3) order.push_back(index_.file_offset(k));
  }
  order.push_back(index_.file_offset(kFull));
  EXPECT_EQ(writer_.offsets, order);
}

}  // namespace
}  // namespace tarvolen
