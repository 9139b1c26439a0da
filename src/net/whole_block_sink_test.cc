#include "net/whole_block_sink.h"

#include <string>
#include <utility>
#include <vector>

#include "archive/checksum.h"
#include "gtest/gtest.h"

namespace tarvolen {
namespace {

// The blocks a sink took, each its number and bytes.
class ListingSink final : public WholeBlockSink {
 public:
  using WholeBlockSink::WholeBlockSink;
  std::vector<std::pair<int64_t, std::string>> taken;

 private:
  void TakeBlock(int64_t block, const char* data, size_t size) override {
    taken.emplace_back(block, std::string(data, size));
  }
};

// A file of a header and a payload of 2 whole blocks and a short one.
std::string File() {
  std::string file(kChecksumHeaderSize + 2 * kPayloadBlockSize + 100, '\0');
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7);
  return file;
}

std::string Block(const std::string& file, int64_t block, size_t size) {
  return file.substr(kChecksumHeaderSize + block * kPayloadBlockSize, size);
}

TEST(WholeBlockSinkTest, GathersBlocksFromPiecesOfAnySize) {
  const std::string file = File();
  for (const size_t piece :
       {size_t{1}, size_t{7}, size_t{1000}, size_t{1024}, file.size()}) {
    SCOPED_TRACE(piece);
    ListingSink sink(static_cast<int64_t>(file.size()) - kChecksumHeaderSize);
    for (size_t at = 0; at < file.size(); at += piece) {
      sink.Put(static_cast<int64_t>(at), file.data() + at,
               std::min(piece, file.size() - at));
    }
    ASSERT_EQ(sink.taken.size(), 3u);
    EXPECT_EQ(sink.taken[0], std::make_pair(int64_t{0}, Block(file, 0, 1024)));
    EXPECT_EQ(sink.taken[1], std::make_pair(int64_t{1}, Block(file, 1, 1024)));
    // The short last block holds what is left of the payload.
    EXPECT_EQ(sink.taken[2], std::make_pair(int64_t{2}, Block(file, 2, 100)));
  }
}

TEST(WholeBlockSinkTest, ABlockThatDoesNotComeWholeFromItsStartIsDropped) {
  const std::string file = File();
  ListingSink sink(static_cast<int64_t>(file.size()) - kChecksumHeaderSize);
  // Half of block 0, then block 1 whole: block 0 never completes.
  sink.Put(kChecksumHeaderSize, file.data() + kChecksumHeaderSize, 512);
  const int64_t one = kChecksumHeaderSize + kPayloadBlockSize;
  sink.Put(one, file.data() + one, kPayloadBlockSize);
  // A range that starts inside block 2 is no block's start.
  sink.Put(one + kPayloadBlockSize + 10,
           file.data() + one + kPayloadBlockSize + 10, 90);
  ASSERT_EQ(sink.taken.size(), 1u);
  EXPECT_EQ(sink.taken[0].first, 1);
}

}  // namespace
}  // namespace tarvolen
