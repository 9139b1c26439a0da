/*
 * Pins the checksum to fixed headers, then runs the file checks on files written for each case.
 * HeaderOf gives the header text for a byte string, and the file tests put it in front of a
 * payload to build valid and damaged files. The fixed answers are needed because files built with
 * the checksum itself would still verify if its mixing changed.
 */
#include "archive/checksum.h"

#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/fakes.h"

namespace tarvolen {
namespace {

using testing::FakeWorld;
using testing::ScopedTempDir;
using testing::WriteFileOrDie;

std::string HeaderOf(const std::string& bytes) {
  DownloadChecksum checksum;
  checksum.Update(bytes.data(), bytes.size());
  char header[kChecksumHeaderSize + 1];
  checksum.Header(header);
  return header;
}

TEST(DownloadChecksumTest, KnownAnswers) {
  // Vectors given with the checksum's definition. A version with logical
  // right shifts gives 167CE958597D43EC1E065774 for "abc".
  struct Case {
    std::string bytes;
    const char* header;
  } cases[] = {
      {"", "000000000000000000000000"},
      {"a", "DBDD545F7E5FA9659ECBDBEE"},
      {"abc", "0A6080EEF5FE082B2AF27B72"},
  };
  for (const Case& c : cases) EXPECT_EQ(HeaderOf(c.bytes), c.header) << c.bytes;
}

// The length 4 keeps the zero byte in the input, where a plain C string would end.
TEST(DownloadChecksumTest, HighBytesAreTakenUnsigned) {
  // Computed independently with a Python model of the checksum (bytes as
  // 0..255, arithmetic shifts on the signed words).
  EXPECT_EQ(HeaderOf(std::string("\xff\x80\x00\x7f", 4)),
            "639489DD87F43D973AC450BC");
}

// dir_ is declared first, so it is made before world_ and destroyed after it.
class ChecksumFileTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
  FakeWorld world_;
};

TEST_F(ChecksumFileTest, VerifyAcceptsOnlyTheExactHeader) {
  // 3000 bytes span three 1024-byte chunks, the last holding 952.
  std::string payload(3000, '\0');
  // The step of 7 is odd, so the pattern passes through all 256 byte values before it repeats.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = char(i * 7 + 3);
  std::string header = HeaderOf(payload);
  std::string lower_header = header;
  for (char& c : lower_header) c = static_cast<char>(std::tolower(c));
  ASSERT_NE(lower_header, header);  // the header has letters to fold
  std::string late_change = payload;
  late_change[2999] ^= 1;  // in the last 1024-byte chunk
  std::string early_change = payload;
  early_change[0] ^= 0x80;

  // The NUL case has all 24 bytes and differs only in the last, while 23 zeros lack a whole
  // header.
  struct Case {
    const char* what;
    std::string contents;
    bool valid;
  } cases[] = {
      {"only the empty header", std::string(24, '0'), true},
      {"header and payload", header + payload, true},
      {"a payload byte changed late", header + late_change, false},
      {"a payload byte changed early", header + early_change, false},
      {"header in lower case", lower_header + payload, false},
      {"header with a NUL", std::string(23, '0') + '\0', false},
      {"shorter than a header", std::string(23, '0'), false},
      {"empty file", "", false},
      {"extra byte after the empty header", std::string(24, '0') + "x", false},
  };
  for (const Case& c : cases) {
    WriteFileOrDie("file", c.contents);
    EXPECT_EQ(VerifyChecksumFile(*world_.files, "file"), c.valid) << c.what;
  }
  EXPECT_FALSE(VerifyChecksumFile(*world_.files, "missing"));
}

TEST_F(ChecksumFileTest, ReadExactNeedsAllRequestedBytes) {
  char buffer[24];
  WriteFileOrDie("short", std::string(23, 'x'));
  EXPECT_FALSE(ReadExact(*world_.files, "short", buffer, sizeof(buffer)));
  WriteFileOrDie("exact", "0123456789ABCDEFGHIJKLMN");
  ASSERT_TRUE(ReadExact(*world_.files, "exact", buffer, sizeof(buffer)));
  EXPECT_EQ(std::string(buffer, sizeof(buffer)), "0123456789ABCDEFGHIJKLMN");
  // The three extra characters are not asked for, so a longer file passes.
  WriteFileOrDie("longer", "0123456789ABCDEFGHIJKLMNOPQ");
  EXPECT_TRUE(ReadExact(*world_.files, "longer", buffer, sizeof(buffer)));
  EXPECT_FALSE(ReadExact(*world_.files, "missing", buffer, sizeof(buffer)));
}

}  // namespace
}  // namespace tarvolen
