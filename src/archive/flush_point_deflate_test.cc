/*
 * Tests the cutting of input at content-defined boundaries and the zlib streams built from it. The
 * streams must inflate back to their input, the cuts must keep their bounds and fall into step
 * again after an insertion, and a one-byte change must leave most of the compressed bytes alone.
 * The last test reads an entry back out of an archive and compares its stored bytes with a direct
 * compression, with and without flush points.
 */
#include "archive/flush_point_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "archive/archive_name.h"
#include "archive/archive_writer.h"
#include "archive/hex_size.h"
#include "archive/secure_file.h"
#include "tests/support/fakes.h"

namespace tarvolen {
namespace {

using Bytes = std::vector<unsigned char>;

// Text lines with numbers drawn at random: compressible, never periodic.
Bytes Records(size_t size, unsigned seed) {
  // A fixed seed gives the same text on each run, so the counts checked below do not vary.
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    text += "unit " + std::to_string(random() % 5000) + " at " +
            std::to_string(random() % 100000) + " hp " +
            std::to_string(random() % 300) + "\n";
  }
  // Cuts the last line short where needed, so that the size is exact.
  text.resize(size);
  return Bytes(text.begin(), text.end());
}

Bytes Inflate(const Bytes& packed, size_t size) {
  // The spare byte lets output that is one byte too long show up as a wrong size, and keeps the
  // buffer from being empty when the size is 0.
  Bytes out(size + 1);
  uLongf length = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(out.data(), &length, packed.data(),
                       static_cast<uLong>(packed.size())),
            Z_OK);
  out.resize(length);
  return out;
}

// The boundaries NextFlushPoint cuts `data` at.
std::vector<size_t> Cuts(const Bytes& data, const FlushPointRule& rule) {
  std::vector<size_t> cuts;
  for (size_t at = 0; at < data.size();) {
    // Each search starts afresh at the previous cut, as the compressor's pieces do. The loop ends
    // only because a piece is never empty.
    at += NextFlushPoint(data.data() + at, data.size() - at, rule);
    cuts.push_back(at);
  }
  return cuts;
}

TEST(FlushPointDeflateTest, EveryInflaterReadsItBack) {
  std::mt19937 random(3);
  Bytes noise(300000);
  for (unsigned char& b : noise) b = static_cast<unsigned char>(random());
  // Covers no input, input far below min_size, compressible text, noise that hardly compresses and
  // one long run of a single value.
  for (const Bytes& input :
       {Bytes(), Bytes{'x'}, Records(1 << 20, 1), noise, Bytes(200000, 0)}) {
    Bytes packed;
    ASSERT_TRUE(DeflateWithFlushPoints(input.data(), input.size(),
                                       Z_BEST_COMPRESSION, &packed));
    EXPECT_EQ(Inflate(packed, input.size()), input) << input.size();
  }
}

TEST(FlushPointDeflateTest, PiecesKeepTheirBoundsAndResynchronize) {
  const FlushPointRule rule;
  const Bytes data = Records(1 << 20, 2);
  const std::vector<size_t> cuts = Cuts(data, rule);
  size_t previous = 0;
  for (size_t cut : cuts) {
    EXPECT_LE(cut - previous, rule.max_size);
    // The last piece ends where the data end, so it may be shorter than min_size.
    if (cut != data.size()) {
      EXPECT_GE(cut - previous, rule.min_size);
    }
    previous = cut;
  }
  // About one boundary in 2^14 bytes past the minimum.
  EXPECT_GT(cuts.size(), data.size() / (rule.min_size + (2u << 14)));
  // For 1 MiB the two limits work out to more than 28 and fewer than 85 pieces; about 51 are
  // expected, at 4096 + 16384 bytes each.
  EXPECT_LT(cuts.size(), data.size() / (rule.min_size + (1u << 13)));

  // The same bytes behind 1000 others are cut at the same places once the
  // first boundary after the insertion is passed.
  Bytes shifted = Records(1000, 9);
  shifted.insert(shifted.end(), data.begin(), data.end());
  std::vector<size_t> shifted_cuts = Cuts(shifted, rule);
  // Moves the cuts back to positions in the unshifted data. The first cut is at least min_size,
  // 4096, so the subtraction cannot wrap below zero.
  for (size_t& cut : shifted_cuts) cut -= 1000;
  size_t common = 0;
  for (size_t cut : cuts) {
    // Cuts only rise, so each adds 0 or 1 here.
    common += std::count(shifted_cuts.begin(), shifted_cuts.end(), cut);
  }
  // Up to two cuts may differ before both sequences meet.
  EXPECT_GE(common + 2, cuts.size());
}

TEST(FlushPointDeflateTest, AOneByteChangeStaysInsideItsPiece) {
  const Bytes data = Records(4 << 20, 4);
  Bytes changed = data;
  // Flips one bit halfway through the 4 MiB, leaving long unchanged stretches on both sides.
  changed[2 << 20] ^= 0x20;
  Bytes before, after;
  ASSERT_TRUE(DeflateWithFlushPoints(data.data(), data.size(),
                                     Z_BEST_COMPRESSION, &before));
  ASSERT_TRUE(DeflateWithFlushPoints(changed.data(), changed.size(),
                                     Z_BEST_COMPRESSION, &after));
  size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() &&
         before[prefix] == after[prefix]) {
    ++prefix;
  }
  size_t suffix = 4;  // past the Adler-32 check value, which changes
  // Stopping at the size less the prefix keeps the two matches from counting the same byte twice.
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix] ==
             after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  // At most one piece (64 KiB of input) compressed differently.
  const size_t differing = after.size() - prefix - (suffix - 4);
  EXPECT_LT(differing, size_t{64 << 10}) << after.size();
  // The change lies halfway, so roughly half of the output should match on either side; a third
  // leaves room for uneven compression.
  EXPECT_GT(prefix, before.size() / 3);
  EXPECT_GT(suffix, before.size() / 3);
}

// The stored data of the one entry of the archive at `path`.
Bytes StoredData(testing::FakeWorld& world, const char* path,
                 const char* update) {
  SecureFile file(*world.files, world.reporter, path, "rb",
                  ArchiveKey(update).c_str());
  std::string payload;
  char buffer[4096];
  for (int got; (got = file.Read(buffer, sizeof(buffer))) > 0;) {
    payload.append(buffer, static_cast<size_t>(got));
  }
  // Magic, name, stored size, method, unpacked size, data.
  constexpr size_t kSizeField = 8 + 128;
  // Comes to 136 + 8 + 4 + 8 = 156, counted from the magic.
  constexpr size_t kData = kSizeField + 8 + 4 + 8;
  // Without this check, substr would throw on a payload that ends before the size field.
  if (payload.size() < kData) {
    ADD_FAILURE() << path << " holds no whole entry header";
    return {};
  }
  // The field has no terminator in the payload and the decoder wants exactly 8 characters, hence
  // the copy.
  const size_t size = DecodeHexSize(payload.substr(kSizeField, 8).c_str());
  // substr would quietly return fewer bytes, so a cut-off entry is reported here instead.
  if (payload.size() < kData + size) {
    ADD_FAILURE() << path << " holds no whole entry";
    return {};
  }
  const std::string data = payload.substr(kData, size);
  return Bytes(data.begin(), data.end());
}

TEST(FlushPointDeflateTest, ArchiveWriterWritesFlushPointsOnlyWhenAsked) {
  testing::ScopedTempDir dir;
  testing::FakeWorld world;
  const Bytes input = Records(300000, 5);
  for (bool flush_points : {false, true}) {
    ArchiveWriter writer(*world.files, "Data\\Core.bin");
    writer.set_zlib_flush_points(flush_points);
    ASSERT_TRUE(writer.Open("a.qar"));
    ASSERT_TRUE(writer.AddEntry("world.dat", input.data(), input.size(),
                                EntryMethod::kZlib));
    ASSERT_TRUE(writer.Finish());
    Bytes expected;
    if (flush_points) {
      ASSERT_TRUE(DeflateWithFlushPoints(input.data(), input.size(),
                                         Z_BEST_COMPRESSION, &expected));
    } else {
      // Without the option, exactly what compress2 makes at the best level.
      uLongf length = compressBound(static_cast<uLong>(input.size()));
      expected.resize(length);
      ASSERT_EQ(compress2(expected.data(), &length, input.data(),
                          static_cast<uLong>(input.size()), Z_BEST_COMPRESSION),
                Z_OK);
      // compressBound gave only an upper limit; compress2 has since set the length to the bytes it
      // wrote.
      expected.resize(length);
    }
    // The archive was written under "Data\\Core.bin", so reading it back also needs ArchiveKey to
    // give a key that fits despite the different letter case.
    EXPECT_TRUE(StoredData(world, "a.qar", "data\\core.bin") == expected)
        << flush_points;
  }
}

}  // namespace
}  // namespace tarvolen
