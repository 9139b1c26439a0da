#include "delta/payload_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "archive/archive_name.h"
#include "archive/secure_file_writer.h"
#include "tests/support/fakes.h"

namespace tarvolen {
namespace {

constexpr char kUpdate[] = "Data\\Core.qar";

class PayloadReaderTest : public ::testing::Test {
 protected:
  // Writes `payload` encrypted for kUpdate to `path`; returns the file.
  std::string WriteEncrypted(const char* path, const std::string& payload) {
    SecureFileWriter writer(*world_.files, ArchiveKey(kUpdate).c_str());
    EXPECT_TRUE(writer.Open(path));
    EXPECT_TRUE(writer.Write(payload.data(), payload.size()));
    EXPECT_TRUE(writer.Finish());
    return testing::ReadFileOrDie(path);
  }

  // The bytes [offset, offset + size) as the reader gives them, or
  // "(refused)".
  std::string ReadAt(PayloadReader& reader, int64_t offset, size_t size) {
    std::string out(size, '\0');
    if (!reader.Read(offset, out.data(), size)) return "(refused)";
    return out;
  }

  testing::ScopedTempDir dir_;
  testing::FakeWorld world_;
};

TEST_F(PayloadReaderTest, CopiesAnyRange) {
  const std::string payload = testing::NoiseData(5000, 6);
  WriteEncrypted("a.qar", payload);
  PayloadReader reader(*world_.files, "data\\CORE.qar");
  ASSERT_TRUE(reader.Open("a.qar"));
  EXPECT_EQ(reader.payload_size(), 5000);
  EXPECT_EQ(std::string(reader.stored_header()),
            testing::ReadFileOrDie("a.qar").substr(0, 24));
  struct Range {
    int64_t offset;
    size_t size;
  } ranges[] = {{4990, 10}, {0, 1024}, {1000, 100}, {3000, 2000}, {0, 5000},
                {1024, 1},  {4999, 1}, {2047, 2},   {5000, 0}};
  for (const Range& r : ranges) {
    std::string out(r.size, '\0');
    ASSERT_TRUE(reader.Read(r.offset, out.data(), r.size)) << r.offset;
    EXPECT_EQ(out, payload.substr(r.offset, r.size)) << r.offset;
  }
  char byte;
  EXPECT_FALSE(reader.Read(5000, &byte, 1));
  EXPECT_FALSE(reader.Read(-1, &byte, 1));
  EXPECT_FALSE(reader.Read(INT64_MAX, &byte, 1));
  std::string two(2, '\0');
  EXPECT_FALSE(reader.Read(4999, two.data(), 2));
  EXPECT_FALSE(reader.Open("missing.qar"));
  EXPECT_FALSE(reader.Read(0, &byte, 1));
}

// Reads of many blocks, as the segment search makes: the same bytes, from
// any offset, up to a short last block, between reads of a block or two.
TEST_F(PayloadReaderTest, CopiesLongRanges) {
  const std::string payload = testing::NoiseData(300 * 1024 + 500, 7);
  WriteEncrypted("a.qar", payload);
  PayloadReader reader(*world_.files, kUpdate);
  ASSERT_TRUE(reader.Open("a.qar"));
  struct Range {
    int64_t offset;
    size_t size;
  } ranges[] = {
      {0, 64 * 1024},
      {5, 64 * 1024},
      {64 * 1024 + 5, 1000},  // inside the last block read
      {1023, 100 * 1024 + 2},
      {200 * 1024 + 7, 100 * 1024 + 493},
      {300 * 1024 + 100, 400},
      {0, 300 * 1024 + 500},
      {10, 20},
      {1000, 250 * 1024},
  };
  for (const Range& r : ranges) {
    std::string out(r.size, '\0');
    ASSERT_TRUE(reader.Read(r.offset, out.data(), r.size)) << r.offset;
    EXPECT_TRUE(out == payload.substr(r.offset, r.size)) << r.offset;
  }
  std::string past(64 * 1024, '\0');
  EXPECT_FALSE(reader.Read(300 * 1024, past.data(), past.size()));
}

TEST_F(PayloadReaderTest, ReadsThePrefixOfAnArchiveStillArriving) {
  const std::string payload = testing::NoiseData(3000, 11);
  const std::string file = WriteEncrypted("a.qar", payload);
  // The header and 1500 payload bytes: a whole block and part of one.
  testing::WriteFileOrDie("TMPa.qar", file.substr(0, 24 + 1500));
  PayloadReader reader(*world_.files, kUpdate);
  ASSERT_TRUE(reader.Open("TMPa.qar"));
  EXPECT_EQ(reader.payload_size(), 1500);
  EXPECT_EQ(ReadAt(reader, 0, 1500), payload.substr(0, 1500));
  EXPECT_EQ(ReadAt(reader, 1400, 101), "(refused)");
}

TEST_F(PayloadReaderTest, DecryptsWithTheKeyOfItsUpdateName) {
  const std::string payload = testing::NoiseData(100, 5);
  WriteEncrypted("a.qar", payload);
  // The key is the update name lower-cased: letter case does not matter,
  // another name does.
  PayloadReader same(*world_.files, "DATA\\CORE.QAR");
  ASSERT_TRUE(same.Open("a.qar"));
  EXPECT_EQ(ReadAt(same, 0, 100), payload);
  PayloadReader other(*world_.files, "Data/Core.qar");
  ASSERT_TRUE(other.Open("a.qar"));
  EXPECT_NE(ReadAt(other, 0, 100), payload);
}

TEST_F(PayloadReaderTest, OpenFailsForMissingOrHeaderlessFiles) {
  WriteEncrypted("good.qar", "payload");
  testing::WriteFileOrDie("short.qar", std::string(23, 'A'));
  testing::WriteFileOrDie("header.qar", std::string(24, 'A'));
  PayloadReader reader(*world_.files, kUpdate);
  ASSERT_TRUE(reader.Open("good.qar"));
  for (const char* path : {"missing.qar", "short.qar"}) {
    EXPECT_FALSE(reader.Open(path)) << path;
    // The file opened before is closed.
    EXPECT_EQ(reader.payload_size(), 0) << path;
    EXPECT_EQ(ReadAt(reader, 0, 0), "(refused)") << path;
  }
  // A header alone is an empty payload.
  ASSERT_TRUE(reader.Open("header.qar"));
  EXPECT_EQ(reader.payload_size(), 0);
  EXPECT_EQ(ReadAt(reader, 0, 0), "");
  EXPECT_EQ(ReadAt(reader, 0, 1), "(refused)");
}

}  // namespace
}  // namespace tarvolen
