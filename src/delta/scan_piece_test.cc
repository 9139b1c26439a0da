#include "delta/scan_piece.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/block_data.h"

namespace tarvolen {
namespace {

using testing::Bytes;
using testing::RandomBytes;

// New payload: blocks A, B, C and a short last block D of 200 bytes.
class ScanPieceTest : public ::testing::Test {
 protected:
  ScanPieceTest() : cipher_("key"), payload_(RandomBytes(3 * 1024 + 200, 1)) {
    index_.archive_size = 24 + static_cast<int64_t>(payload_.size());
    for (size_t at = 0; at < payload_.size(); at += 1024) {
      index_.blocks.push_back(ComputeBlockSums(
          payload_.data() + at, std::min<size_t>(1024, payload_.size() - at)));
    }
  }

  // Loads `plain` as the stored bytes of `piece` at `offset`, encrypted.
  void Load(ScanPiece& piece, int64_t offset, Bytes plain) {
    cipher_.EncryptBlocks(plain.data(), plain.size());
    piece.offset = offset;
    piece.size = plain.size();
    std::memcpy(piece.stored.data(), plain.data(), plain.size());
  }

  Bytes Block(size_t k, size_t size) {
    Bytes block(size, 0x5a);
    std::memcpy(block.data(), payload_.data() + k * 1024,
                std::min(size, index_.block_size(k)));
    return block;
  }

  static Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
      all.insert(all.end(), part.begin(), part.end());
    return all;
  }

  static std::vector<bool> OwnPlace(const ScanPiece& piece) {
    std::vector<bool> flags;
    for (size_t k = 0; k < piece.blocks(); ++k)
      flags.push_back(piece.own_place[k] != 0);
    return flags;
  }

  PayloadCipher cipher_;
  Bytes payload_;
  BlockIndex index_;
};

TEST_F(ScanPieceTest, DecryptsAndTellsTheBlocksAtTheirOwnPlace) {
  ScanPiece piece(4 * 1024);
  // A at its place, other bytes at B's, B at C's, and D at the end of a
  // full old block.
  Load(piece, 0,
       Join({Block(0, 1024), RandomBytes(1024, 2), Block(1, 1024),
             Block(3, 1024)}));
  piece.Decrypt(cipher_, index_);
  EXPECT_EQ(OwnPlace(piece), (std::vector<bool>{true, false, false, true}));
  EXPECT_EQ(Bytes(piece.plain.begin(), piece.plain.begin() + 1024),
            Block(0, 1024));

  // An old payload that ends before D's bytes all stand in it.
  Load(piece, 0,
       Join({Block(0, 1024), Block(1, 1024), Block(2, 1024), Block(3, 199)}));
  piece.Decrypt(cipher_, index_);
  EXPECT_EQ(OwnPlace(piece), (std::vector<bool>{true, true, true, false}));
}

TEST_F(ScanPieceTest, ALaterPieceIsJudgedByThePlacesItCovers) {
  ScanPiece piece(2 * 1024);
  // Payload offsets 3072..5119: D at its place, then C where the index
  // has no block.
  Load(piece, 3072, Join({Block(3, 1024), Block(2, 1024)}));
  EXPECT_EQ(piece.block(0), 3);
  piece.Decrypt(cipher_, index_);
  EXPECT_EQ(OwnPlace(piece), (std::vector<bool>{true, false}));

  EXPECT_TRUE(piece.Holds(3072, 1024));
  EXPECT_TRUE(piece.Holds(4096, 1024));
  EXPECT_FALSE(piece.Holds(3071, 1024));  // begins in the piece before
  EXPECT_FALSE(piece.Holds(4097, 1024));  // ends in the next one
  piece.size = 1500;                      // a cut last piece
  EXPECT_EQ(piece.blocks(), 2u);
  EXPECT_TRUE(piece.Holds(3100, 1472));
  EXPECT_FALSE(piece.Holds(3100, 1473));
  piece.size = 0;
  EXPECT_FALSE(piece.Holds(3072, 0));
}

TEST(PieceRotationTest, TheNextBecomesHereAndTheOneBeforeIsReused) {
  PieceRotation pieces(1024);
  EXPECT_EQ(pieces.before().size, 0u);  // nothing was looked at before
  ScanPiece* a = &pieces.here();
  ScanPiece* b = &pieces.next();
  ScanPiece* c = &pieces.before();
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_NE(a, c);
  for (int turn = 0; turn < 3; ++turn) {
    pieces.Advance();
    EXPECT_EQ(&pieces.here(), b) << turn;
    EXPECT_EQ(&pieces.before(), a) << turn;
    EXPECT_EQ(&pieces.next(), c) << turn;
    ScanPiece* reused = c;
    c = a;
    a = b;
    b = reused;
  }
  EXPECT_EQ(pieces.here().capacity(), 1024u);
}

}  // namespace
}  // namespace tarvolen
