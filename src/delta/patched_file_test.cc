#include "delta/patched_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/block_data.h"

namespace tarvolen {
namespace {

using testing::Bytes;
using testing::RandomBytes;

// The file as a string, and every write made to it.
class RecordingWriter final : public BlockWriter {
 public:
  struct Write {
    int64_t offset;
    size_t size;
    bool operator==(const Write&) const = default;
  };

  void WriteAt(int64_t offset, const char* data, size_t size) override {
    const size_t end = static_cast<size_t>(offset) + size;
    if (file.size() < end) file.resize(end, '\0');
    file.replace(static_cast<size_t>(offset), size, data, size);
    writes.push_back({offset, size});
  }

  std::string file;
  std::vector<Write> writes;
};

// A payload of three blocks, the last 100 bytes, with its index and each
// block's stored (encrypted) bytes.
class PatchedFileTest : public ::testing::Test {
 protected:
  PatchedFileTest() : cipher_("key") {
    index_.archive_size = 24 + 2 * 1024 + 100;
    for (size_t k = 0; k < 3; ++k) {
      const size_t size = k < 2 ? 1024 : 100;
      plain_.push_back(RandomBytes(size, static_cast<unsigned>(k + 1)));
      index_.blocks.push_back(ComputeBlockSums(plain_[k].data(), size));
      Bytes data = plain_[k];
      cipher_.EncryptBlock(data.data(), size);
      stored_.emplace_back(data.begin(), data.end());
    }
  }

  const char* Stored(size_t k) { return stored_[k].data(); }

  PayloadCipher cipher_;
  BlockIndex index_;
  std::vector<Bytes> plain_;
  std::vector<std::string> stored_;
  RecordingWriter writer_;
};

TEST_F(PatchedFileTest, TakesOnlyTheIndexedBytesOfABlockOnce) {
  PatchedFile patched(index_, cipher_, writer_);
  EXPECT_EQ(patched.missing(), 3);
  // Another block's bytes, a cut block and a wrong size are refused.
  EXPECT_FALSE(patched.OfferEncrypted(0, Stored(1), 1024, false));
  EXPECT_FALSE(patched.OfferEncrypted(2, Stored(2), 99, false));
  EXPECT_FALSE(patched.OfferEncrypted(2, Stored(0), 1024, false));
  EXPECT_TRUE(writer_.writes.empty());

  EXPECT_TRUE(patched.OfferEncrypted(1, Stored(1), 1024, false));
  EXPECT_TRUE(patched.in_place(1));
  EXPECT_FALSE(patched.in_place(0));
  EXPECT_EQ(patched.missing(), 2);
  // In place: offered again, put or given as plaintext, nothing is written.
  EXPECT_FALSE(patched.OfferEncrypted(1, Stored(1), 1024, false));
  patched.PutEncrypted(1, Stored(0), 1024);
  patched.OfferPlain(1, plain_[0].data(), 1024);
  EXPECT_EQ(patched.missing(), 2);
  EXPECT_EQ(writer_.writes,
            (std::vector<RecordingWriter::Write>{{24 + 1024, 1024}}));
}

TEST_F(PatchedFileTest, EachWayInWritesTheStoredBytesAtTheBlocksPlace) {
  PatchedFile patched(index_, cipher_, writer_);
  // A block already standing in the file is only marked.
  EXPECT_TRUE(patched.OfferEncrypted(0, Stored(0), 1024, true));
  patched.PutEncrypted(1, Stored(1), 1024);
  patched.OfferPlain(2, plain_[2].data(), 100);
  EXPECT_TRUE(patched.complete());
  EXPECT_EQ(writer_.writes, (std::vector<RecordingWriter::Write>{
                                {24 + 1024, 1024}, {24 + 2048, 100}}));
  EXPECT_EQ(writer_.file.substr(24 + 1024), stored_[1] + stored_[2]);
}

// A resumed download's kept blocks: in place without a look at their bytes
// (the whole file's digest judges them), each counted once.
TEST_F(PatchedFileTest, ABlockTakenAsWrittenIsInPlaceUnreadAndUnwritten) {
  PatchedFile patched(index_, cipher_, writer_);
  patched.TakeAsWritten(0);
  patched.TakeAsWritten(0);
  EXPECT_TRUE(patched.in_place(0));
  EXPECT_EQ(patched.missing(), 2);
  EXPECT_FALSE(patched.OfferEncrypted(0, Stored(0), 1024, false));
  EXPECT_TRUE(writer_.writes.empty());
}

}  // namespace
}  // namespace tarvolen
