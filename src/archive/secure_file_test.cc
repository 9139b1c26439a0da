#include "archive/secure_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/secure_file_writer.h"
#include "tests/support/fakes.h"

namespace tarvolen {
namespace {

using testing::FakeWorld;
using testing::ReadFileOrDie;
using testing::ScopedTempDir;
using testing::WorkerHalted;
using testing::WriteFileOrDie;

constexpr char kKey[] = "data\\core-16.bin";  // 16 bytes

// Bytes that do not repeat from one 1024-byte block to the next.
std::string Payload(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    // The product alone would repeat every 256 bytes; adding i >> 8 shifts each run by one. Byte 0
    // is 0, byte 256 is 1 and byte 1024 is 4, so swapped or repeated blocks would be noticed.
    bytes[i] = static_cast<char>(i * 131 + (i >> 8));
  }
  return bytes;
}

class SecureFileTest : public ::testing::Test {
 protected:
  // Returns void because gtest's ASSERT macros leave the function with a plain return.
  void WriteEncrypted(const char* path, const std::string& payload,
                      const char* key = kKey) {
    SecureFileWriter writer(*world_.files, key);
    ASSERT_TRUE(writer.Open(path));
    ASSERT_TRUE(writer.Write(payload.data(), payload.size()));
    ASSERT_TRUE(writer.Finish());
  }

  std::string ReadAll(const char* path, const char* key = kKey) {
    SecureFile file(*world_.files, world_.reporter, path, "rb", key);
    std::string all;
    // 700 does not divide 1024, so reads straddle blocks: the second one covers bytes 700 to 1399
    // and crosses into block 1.
    char buffer[700];
    int got;
    while ((got = file.Read(buffer, sizeof(buffer))) > 0)
      all.append(buffer, got);
    return all;
  }

  // Runs `action`, which must stop the worker, and returns the fatal text.
  template <typename Action>
  std::string FatalTextOf(Action action) {
    EXPECT_THROW(action(), WorkerHalted);
    return world_.view.Text(kControlStatus);
  }

  // Declared before world_, so it is constructed first and destroyed last.
  ScopedTempDir dir_;
  FakeWorld world_;
};

TEST_F(SecureFileTest, EncryptsEachBlockOnItsOwn) {
  // Computed independently: each 1024-byte block through `openssl enc
  // -bf-cfb -K <hex of the key> -iv 0000000000000000` (legacy provider), the
  // header through a Python model of the download checksum.
  WriteEncrypted("file", Payload(2500));
  std::string stored = ReadFileOrDie("file");
  ASSERT_EQ(stored.size(), 24u + 2500u);
  EXPECT_EQ(stored.substr(0, 24), "479B1818B14FC2F3F4FFD37B");
  auto hex = [&](size_t from, size_t count) {
    std::string text;
    char pair[3];
    for (size_t i = from; i < from + count; ++i) {
      std::snprintf(pair, sizeof(pair), "%02x",
                    static_cast<unsigned char>(stored[24 + i]));
      text += pair;
    }
    return text;
  };
  EXPECT_EQ(hex(0, 16), "3f3b338b1877edec1f0ad3340a5d2626");
  // Block 1 starts again from the zero register, so its first group gets the same key stream as
  // block 0's. The first stream byte is 3f in both: plaintext 0 is stored as 3f, and plaintext 4
  // at byte 1024 as 3b.
  EXPECT_EQ(hex(1024, 8), "3b3f3f8f046be9e0");
  // The payload's last 8 bytes. The third block holds 452 bytes, 56 whole groups and 4 more, so
  // this spans the end of a whole group and the entire partial one.
  EXPECT_EQ(hex(2492, 8), "54e10d40235b3597");
  EXPECT_EQ(ReadAll("file"), Payload(2500));
}

TEST_F(SecureFileTest, ReadsCrossBlockBoundariesTransparently) {
  const std::string payload = Payload(3000);
  WriteEncrypted("file", payload);
  // The positive counts of each case add up to at least 3000, so got must end as the whole
  // payload. In the first case 148 bytes are gone before the last request, which therefore returns
  // 2852 rather than 100000.
  struct Case {
    const char* what;
    std::vector<int> reads;
  } cases[] = {
      {"archive fields", {8, 128, 8, 4, 100000}},
      {"ending on a boundary", {1024, 1024, 5, 2000}},
      {"whole blocks at once", {2048, 952}},
      {"one byte at a block end", {1023, 1, 1, 1023, 1, 951}},
      {"nothing, then all", {0, -4, 3000}},
      {"one past the end", {2999, 2}},
  };
  for (const Case& c : cases) {
    SecureFile file(*world_.files, world_.reporter, "file", "rb", kKey);
    std::string got;
    size_t expected_position = 0;
    for (int n : c.reads) {
      // A count of 0 or less still gets a one-byte buffer, and Read must return 0 for it.
      std::string buffer(n > 0 ? n : 1, '\0');
      int count = file.Read(buffer.data(), n);
      size_t want = n <= 0 ? 0 : std::min<size_t>(n, 3000 - expected_position);
      EXPECT_EQ(count, static_cast<int>(want)) << c.what << " read " << n;
      got.append(buffer, 0, count);
      expected_position += count;
    }
    EXPECT_EQ(got, payload) << c.what;
    char more[4];
    EXPECT_EQ(file.Read(more, sizeof(more)), 0) << c.what;
  }
}

// Reads of many blocks are decrypted in the caller's buffer, in pieces on
// several threads: the bytes must be those of reads block by block,
// wherever the read begins and ends and whatever comes before or after.
TEST_F(SecureFileTest, LargeReadsGiveTheBytesOfSmallOnes) {
  const size_t kSize = (size_t{3} << 20) + 517;
  const std::string payload = Payload(kSize);
  WriteEncrypted("large.bin", payload);
  const struct {
    const char* what;
    std::vector<int> reads;  // the last one is repeated to the end
  } kPlans[] = {
      {"all at once", {static_cast<int>(kSize) + 10}},
      {"from a block boundary", {1024, 2 << 20, 64 * 1024, 1000000}},
      {"from inside a block", {100, 2 << 20, 3, 1 << 20}},
      {"just under the bulk size", {64 * 1024 - 1, 64 * 1024 + 1}},
      {"ending inside the last block", {static_cast<int>(kSize) - 10, 7}},
  };
  for (const auto& plan : kPlans) {
    SecureFile file(*world_.files, world_.reporter, "large.bin", "rb", kKey);
    std::string all;
    std::vector<char> buffer(kSize + 10);
    for (size_t i = 0;; ++i) {
      const int n = plan.reads[std::min(i, plan.reads.size() - 1)];
      const int got = file.Read(buffer.data(), n);
      if (got == 0) break;
      all.append(buffer.data(), got);
    }
    EXPECT_TRUE(all == payload) << plan.what;
  }
}

TEST_F(SecureFileTest, EmptyPayloadAndHeaderOnly) {
  WriteFileOrDie("header-only", std::string(24, '0'));
  // The mixed-case mode must be accepted as "rb". A length of exactly 24 leaves a payload of 0
  // bytes, so the first Read is already at the end.
  SecureFile file(*world_.files, world_.reporter, "header-only", "Rb", kKey);
  char buffer[8];
  EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0);
  EXPECT_EQ(std::string(file.stored_header()), std::string(24, '0'));
}

// Sizes past 2 GiB and 4 GiB, where a 32-bit file position would wrap; the
// files are sparse.
TEST_F(SecureFileTest, MeasuresLargeFilesWith64BitPositions) {
  const std::string payload = Payload(2000);
  // Cut to 32 bits, the first size would turn negative as a signed value and the second would
  // become 1000.
  for (int64_t size : {int64_t{3} << 30, (int64_t{1} << 32) + 1000}) {
    WriteEncrypted("large", payload);
    testing::GrowFileOrDie("large", size);
    SecureFile file(*world_.files, world_.reporter, "large", "rb", kKey);
    EXPECT_EQ(file.file_size(), size);
    std::string head(2000, '\0');
    // Growing the file lengthens block 1 behind the original ciphertext. Each group's key stream
    // depends only on ciphertext before it, so the first 2000 bytes still decrypt to the payload.
    EXPECT_EQ(file.Read(head.data(), 2000), 2000) << size;
    EXPECT_TRUE(head == payload) << "the payload read back differs at " << size;
  }
  WriteEncrypted("small", payload);
  EXPECT_EQ(SecureFile(*world_.files, world_.reporter, "small", "rb", kKey)
                .file_size(),
            2024);
}

TEST_F(SecureFileTest, KeyCountsUpToItsFirst72Bytes) {
  const std::string head(71, 'k');
  // The letter after head is byte 72, the last that counts. The first two keys differ only beyond
  // it, the third differs in it.
  const std::string keys[] = {head + "x" + "first tail", head + "x" + "other",
                              head + "y" + "first tail"};
  std::string headers[3];
  for (int i = 0; i < 3; ++i) {
    WriteEncrypted("file", Payload(100), keys[i].c_str());
    headers[i] = ReadFileOrDie("file").substr(0, 24);
  }
  // The header is a checksum of the ciphertext, so equal headers stand for equal encryption of the
  // same payload.
  EXPECT_EQ(headers[0], headers[1]);
  EXPECT_NE(headers[0], headers[2]);
  // The loop's last pass left the file encrypted with keys[2].
  EXPECT_EQ(ReadAll("file", keys[2].c_str()), Payload(100));
}

TEST_F(SecureFileTest, OneChangedByteStaysLocal) {
  // CFB-64: a changed ciphertext byte flips the same bits of its plaintext
  // byte and garbles the next 8-byte group of its block, nothing else.
  const std::string payload = Payload(2500);
  WriteEncrypted("file", payload);
  const std::string stored = ReadFileOrDie("file");
  const unsigned char mask = 0x5A;
  for (size_t at : {size_t{0}, size_t{100}, size_t{1015}, size_t{1016},
                    size_t{1023}, size_t{1024}, size_t{2499}}) {
    std::string changed = stored;
    changed[24 + at] ^= mask;
    WriteFileOrDie("changed", changed);
    std::string plain = ReadAll("changed");
    ASSERT_EQ(plain.size(), payload.size());
    size_t block_end = (at / 1024 + 1) * 1024;
    size_t next_group = (at / 8 + 1) * 8;
    // A change at 100 garbles 104 to 111. One at 1016 lies in its block's last group, so
    // next_group and garbled_end are both 1024 and nothing more is garbled; at 2499 the payload
    // ends first.
    size_t garbled_end = std::min({next_group + 8, block_end, payload.size()});
    bool next_group_changed = false;
    for (size_t i = 0; i < payload.size(); ++i) {
      unsigned char difference = plain[i] ^ payload[i];
      if (i == at) {
        EXPECT_EQ(difference, mask) << "changed at " << at;
      } else if (i >= next_group && i < garbled_end) {
        // A single garbled byte may match by chance, so the group is judged as a whole: a changed
        // register always enciphers to a different 8-byte stream.
        next_group_changed |= difference != 0;
      } else {
        EXPECT_EQ(difference, 0) << "changed at " << at << ", byte " << i;
      }
    }
    EXPECT_EQ(next_group_changed, next_group < garbled_end) << at;
  }
}

TEST_F(SecureFileTest, FatalStops) {
  WriteFileOrDie("short", std::string(23, '0'));
  WriteFileOrDie("valid", std::string(24, '0'));
  // Returns a closure, so the file is opened only when FatalTextOf runs it and can catch the stop.
  auto open = [&](const char* path, const char* mode) {
    return [this, path, mode] {
      SecureFile file(*world_.files, world_.reporter, path, mode, kKey);
    };
  };
  EXPECT_EQ(FatalTextOf(open("valid", "r")),
            "Fatal: Only rb and wb modes supported in SecureFile");
  EXPECT_EQ(FatalTextOf(open("valid", "rb+")),
            "Fatal: Only rb and wb modes supported in SecureFile");
  EXPECT_EQ(FatalTextOf(open("missing", "rb")),
            "Fatal: Unable to Encrypted Archive.");
  EXPECT_EQ(FatalTextOf(open("short", "rb")),
            "Fatal: Invalid Checksum in Ecrypted Archive");
  EXPECT_EQ(FatalTextOf(open("no-such-dir/new", "wb")),
            "Fatal: Unable to create Encrypted Archive.");
  // The status control is read after each stop, whereas the log gathers all five in order.
  EXPECT_EQ(world_.MainLog(),
            "\nFatal: Only rb and wb modes supported in SecureFile\n"
            "\nFatal: Only rb and wb modes supported in SecureFile\n"
            "\nFatal: Unable to Encrypted Archive.\n"
            "\nFatal: Invalid Checksum in Ecrypted Archive\n"
            "\nFatal: Unable to create Encrypted Archive.\n");
}

TEST_F(SecureFileTest, WritingModeCreatesAnEmptyPayloadAndCannotRead) {
  WriteFileOrDie("old", "previous contents");
  {
    SecureFile file(*world_.files, world_.reporter, "old", "WB", kKey);
    EXPECT_EQ(std::string(file.stored_header()), std::string(24, '0'));
    char buffer[4];
    EXPECT_EQ(FatalTextOf([&] { file.Read(buffer, sizeof(buffer)); }),
              "Fatal: Read+Write not yet supported");
  }
  // Checked after the scope has destroyed the SecureFile. The old contents are gone, and the
  // refused Read added nothing.
  EXPECT_EQ(ReadFileOrDie("old"), std::string(24, '0'));
}

}  // namespace
}  // namespace tarvolen
