/*
 * Checks the text form of an installed record from three sides: formatting and parsing against a
 * text written by hand, parsing of damaged texts, and reading and writing the file itself.
 * SampleRecord and kSampleText hold the same value in both forms, so a change of the format has to
 * be made in both. DamagedTexts varies one text that parses, and its cases go through the parser
 * and then through the file, which must refuse the same ones. RecordTextOfSize builds valid
 * records of an exact length for the size limit. The file tests share a fixture that is built anew
 * for each test.
 */
#include "app/installed_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fakes.h"

namespace tarvolen {
namespace {

using testing::FakeWorld;
using testing::FileExists;
using testing::ReadFileOrDie;
using testing::ScopedTempDir;
using testing::WriteFileOrDie;

// The length is passed because these are raw bytes, not text. Small values need a leading zero in
// hexadecimal, 0x0a would break the line if written as it is, and values from 0xf0 up come out
// wrong if a signed char is widened before formatting.
const std::string kHeader(
    "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c"
    "\xf0\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9\xfa\xff",
    kArchiveHeaderSize);
// Lower case matters here: DamagedTexts holds the same digits in upper case as a text that must be
// refused.
constexpr char kHeaderHex[] =
    "0102030405060708090a0b0cf0f1f2f3f4f5f6f7f8f9faff";
constexpr char kSha256Hex[] =
    "00112233445566778899aabbccddeeff0123456789abcdeffedcba9876543210";

FileDigest SampleDigest() {
  FileDigest digest;
  digest.size = 1234;
  const unsigned char bytes[] = {
      0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa,
      0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab,
      0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
  std::copy(std::begin(bytes), std::end(bytes), digest.sha256.begin());
  return digest;
}

// Two archives, one of them with no files and no digest, and stamps at
// the edges.
InstalledRecord SampleRecord() {
  // Each value tests one rule of the text: 5 nanoseconds must be padded to nine digits, 999999999
  // is the largest fraction, -3 puts the time before the epoch, and a stored hash of 0 still takes
  // sixteen digits. The second file name contains blanks, which need no escape because the name is
  // the last field of its line.
  return {
      {"qar0123456789abcdef0123456789abcdef01234567.qar",
       {1234, 1700000000, 5},
       kHeader,
       SampleDigest(),
       {{"readme.txt", {12, 1700000001, 999999999}, {7, 0x0123456789abcdef}},
        {"data\\with space/a b.dat", {0, -3, 0}, {0, 0}}}},
      {"qar1111111111111111111111111111111111111111.qar",
       {24, 0, 123456789},
       kHeader,
       std::nullopt,
       {}},
  };
}

// The text of SampleRecord, written out by hand.
const char kSampleText[] =
    "tarvolen-installed 3\n"
    "archive 1234 1700000000.000000005 "
    "0102030405060708090a0b0cf0f1f2f3f4f5f6f7f8f9faff 2 "
    "qar0123456789abcdef0123456789abcdef01234567.qar\n"
    "sha256 1234 "
    "00112233445566778899aabbccddeeff0123456789abcdeffedcba9876543210\n"
    "file 12 1700000001.999999999 7 0123456789abcdef readme.txt\n"
    "file 0 -3.000000000 0 0000000000000000 data\\with space/a b.dat\n"
    "archive 24 0.123456789 "
    "0102030405060708090a0b0cf0f1f2f3f4f5f6f7f8f9faff 0 "
    "qar1111111111111111111111111111111111111111.qar\n"
    "sha256 none\n"
    "end\n";

TEST(InstalledRecordTest, FormatsAndParsesTheDocumentedText) {
  // Compared with the text written by hand and not only parsed back, since a formatter and a
  // parser that share a mistake would still agree with each other.
  EXPECT_EQ(FormatInstalledRecord(SampleRecord()), kSampleText);
  InstalledRecord parsed;
  ASSERT_TRUE(ParseInstalledRecord(kSampleText, &parsed));
  EXPECT_EQ(parsed, SampleRecord());
  // A record without archives is valid and differs from a damaged one by the result true. `parsed`
  // still holds the two archives from above, so this also shows that parsing replaces what was
  // there.
  ASSERT_TRUE(ParseInstalledRecord(FormatInstalledRecord({}), &parsed));
  EXPECT_TRUE(parsed.empty());
}

// A damaged or foreign record's text, and what is wrong with it.
struct DamagedText {
  const char* what;
  // A std::string and not a C string, because one case has a NUL byte in the middle and the bytes
  // after it must reach the parser.
  std::string text;
};

std::vector<DamagedText> DamagedTexts() {
  // The 1 after the header is the number of file lines that follow; the cases with a file missing
  // or too many break just this count.
  const std::string archive_head =
      std::string("archive 1 2.000000003 ") + kHeaderHex + " 1 qar.qar\n";
  const std::string digest_line = std::string("sha256 1 ") + kSha256Hex + "\n";
  const std::string archive_line = archive_head + digest_line;
  const std::string head = "tarvolen-installed 3\n";
  const std::string file_line = "file 5 6.000000007 8 00000000000000ff a.txt\n";
  const std::string good = head + archive_line + file_line + "end\n";
  InstalledRecord parsed;
  // The control: if the unaltered text did not parse, the cases below could be refused for a
  // reason other than the one they name. EXPECT and not ASSERT, since a fatal assertion can only
  // be used in a function that returns void.
  EXPECT_TRUE(ParseInstalledRecord(good, &parsed));
  EXPECT_EQ(parsed.size(), 1u);
  // Where a case aims at one field, the rest of its text stays valid, so that only the named
  // damage can cause the refusal. A new field in the format therefore has to be added to these
  // lines too, or they go on failing for the wrong reason. The NUL case passes its length, 42,
  // which counts the bytes after the NUL and the line feed; without it the string would end at
  // "a".
  return {
      {"empty", ""},
      {"another version",
       "tarvolen-installed 4\n" + archive_line + file_line + "end\n"},
      {"the version before the stored entries",
       "tarvolen-installed 2\n" + archive_line +
           "file 5 6.000000007 a.txt\nend\n"},
      {"the version 2 header with this version's lines",
       "tarvolen-installed 2\n" + archive_line + file_line + "end\n"},
      {"no stored hash",
       head + archive_line + "file 5 6.000000007 8 a.txt\nend\n"},
      {"a stored hash too short",
       head + archive_line + "file 5 6.000000007 8 ff a.txt\nend\n"},
      {"a stored hash in upper case",
       head + archive_line +
           "file 5 6.000000007 8 00000000000000FF a.txt\nend\n"},
      {"a negative stored size",
       head + archive_line +
           "file 5 6.000000007 -8 00000000000000ff a.txt\nend\n"},
      {"the version before the digest line",
       "tarvolen-installed 1\n" + archive_head + file_line + "end\n"},
      {"no digest line", head + archive_head + file_line + "end\n"},
      {"a digest line after the files",
       head + archive_head + file_line + digest_line + "end\n"},
      {"a digest without its size", head + archive_head + "sha256 " +
                                        kSha256Hex + "\n" + file_line +
                                        "end\n"},
      {"a digest too short",
       head + archive_head + "sha256 1 0011\n" + file_line + "end\n"},
      {"a digest in upper case",
       head + archive_head + "sha256 1 " +
           std::string("00112233445566778899AABBCCDDEEFF0123456789ABCDEFFEDCBA9"
                       "876543210") +
           "\n" + file_line + "end\n"},
      {"a size beside none",
       head + archive_head + "sha256 1 none\n" + file_line + "end\n"},
      {"none in upper case",
       head + archive_head + "sha256 NONE\n" + file_line + "end\n"},
      {"another format", "installed 1\nend\n"},
      {"no end line", head + archive_line + file_line},
      {"cut in the end line", head + archive_line + file_line + "en"},
      {"no line feed after end", head + archive_line + file_line + "end"},
      {"bytes after end", good + "x"},
      {"a carriage return", "tarvolen-installed 3\r\nend\r\n"},
      {"a file missing", head + archive_line + "end\n"},
      {"a file too many",
       head + archive_line + file_line + file_line + "end\n"},
      {"an unknown line", head + "folder 1 2.000000003 x\nend\n"},
      {"a header too short",
       head + "archive 1 2.000000003 0102 0 q.qar\n" + digest_line + "end\n"},
      {"a header in upper case",
       head + "archive 1 2.000000003 " +
           std::string("0102030405060708090A0B0CF0F1F2F3F4F5F6F7F8F9FAFF") +
           " 0 q.qar\n" + digest_line + "end\n"},
      {"a negative size",
       head + archive_line + "file -5 6.000000007 8 00000000000000ff a\nend\n"},
      {"a leading zero",
       head + archive_line + "file 05 6.000000007 8 00000000000000ff a\nend\n"},
      {"eight nanosecond digits",
       head + archive_line + "file 5 6.00000007 8 00000000000000ff a\nend\n"},
      {"no fraction",
       head + archive_line + "file 5 6 8 00000000000000ff a\nend\n"},
      {"minus zero seconds",
       head + archive_line + "file 5 -0.000000007 8 00000000000000ff a\nend\n"},
      {"no name",
       head + archive_line + "file 5 6.000000007 8 00000000000000ff \nend\n"},
      {"two blanks",
       head + archive_line + "file  5 6.000000007 8 00000000000000ff a\nend\n"},
      {"a control character in a name",
       head + archive_line +
           "file 5 6.000000007 8 00000000000000ff a\tb\nend\n"},
      {"a name of 256 characters",
       head + archive_line + "file 5 6.000000007 8 00000000000000ff " +
           std::string(256, 'a') + "\nend\n"},
      {"a NUL byte",
       head + archive_line +
           std::string("file 5 6.000000007 8 00000000000000ff a\0b\n", 42) +
           "end\n"},
  };
}

TEST(InstalledRecordTest, ADamagedOrForeignRecordIsNoRecord) {
  for (const DamagedText& c : DamagedTexts()) {
    // Starts out filled, so that a parser that fails but leaves the old contents in place is
    // caught by the check for an empty record.
    InstalledRecord parsed = SampleRecord();
    EXPECT_FALSE(ParseInstalledRecord(c.text, &parsed)) << c.what;
    EXPECT_TRUE(parsed.empty()) << c.what;
  }
}

class InstalledRecordFileTest : public ::testing::Test {
 protected:
  // Members are constructed in this order and destroyed in reverse: the directory exists before
  // `world_` is made and goes after it, and `files_` can refer to what `world_` holds.
  ScopedTempDir dir_;
  FakeWorld world_;
  Files& files_ = *world_.files;
};

TEST_F(InstalledRecordFileTest,
       AWriteReplacesTheRecordThroughTheTemporaryFile) {
  // No file has been written yet: a first run reads an empty record and not an error.
  EXPECT_TRUE(ReadInstalledRecord(files_).empty());
  // A different record goes first, so that the second write has something to replace; text
  // appended to it would show in the comparison of the whole file.
  ASSERT_TRUE(WriteInstalledRecord(files_, {SampleRecord()[1]}));
  ASSERT_TRUE(WriteInstalledRecord(files_, SampleRecord()));
  EXPECT_EQ(ReadFileOrDie(kInstalledFile), kSampleText);
  EXPECT_EQ(ReadInstalledRecord(files_), SampleRecord());
  EXPECT_FALSE(FileExists(kInstalledTemporaryFile));
}

TEST_F(InstalledRecordFileTest, ADamagedFileReadsAsNoRecord) {
  std::string text = kSampleText;
  // Half of the text has lost its end line, which is how a write that was cut short is recognized.
  WriteFileOrDie(kInstalledFile, text.substr(0, text.size() / 2));
  EXPECT_TRUE(ReadInstalledRecord(files_).empty());
  // The file is read as it is parsed: every text that is no record is no
  // record in the file either.
  for (const DamagedText& c : DamagedTexts()) {
    WriteFileOrDie(kInstalledFile, c.text);
    EXPECT_TRUE(ReadInstalledRecord(files_).empty()) << c.what;
  }
  // The loop leaves a regular file at the name, which has to go before a directory can be made
  // there. Reading must then give an empty record, as for a damaged file.
  std::filesystem::remove(kInstalledFile);
  std::filesystem::create_directory(kInstalledFile);
  EXPECT_TRUE(ReadInstalledRecord(files_).empty());
}

// The text of a valid record of exactly `size` bytes: one archive of
// `*count` files, whose names of about 180 characters end in their number.
std::string RecordTextOfSize(size_t size, size_t* count) {
  const std::string start = "tarvolen-installed 3\n";
  const std::string end = "end\n";
  const std::string file_start = "file 1 2.000000003 4 0000000000000005 ";
  // Takes the number of files because its digits are part of the length: the frame can only be
  // measured once the count is fixed.
  auto archive_lines = [](size_t files) {
    return std::string("archive 1 2.000000003 ") + kHeaderHex + " " +
           std::to_string(files) + " qar.qar\nsha256 none\n";
  };
  *count = size / 200;
  // Worked out for 64 MiB: 67108864 / 200 gives 335544 files, the frame is 123 bytes and each file
  // line has 39 bytes besides its name. That leaves 54022525 bytes, so names have 160 characters
  // and the first 335485 of them 161. This is well below the 256 at which a name is refused.
  // `size` must be at least 200, since the count is a divisor below.
  const size_t frame = start.size() + archive_lines(*count).size() + end.size();
  // What is left for the names, shared out with one character more for
  // the first `longer` ones.
  const size_t names = size - frame - *count * (file_start.size() + 1);
  const size_t name_size = names / *count;
  const size_t longer = names % *count;
  std::string text = start + archive_lines(*count);
  text.reserve(size);
  for (size_t i = 0; i < *count; ++i) {
    const std::string number = std::to_string(i);
    // The digits of the number come out of the name's share, so names keep their length whether
    // the number has one digit or six.
    const size_t fill = name_size + (i < longer ? 1 : 0) - number.size();
    text += file_start;
    // The filler is no digit, which lets the test strip it and find the number again.
    text.append(fill, 'n');
    text += number;
    text += '\n';
  }
  return text + end;
}

// The largest record a large game could need fits in 64 MiB: one larger
// is no record, however valid.
TEST_F(InstalledRecordFileTest, ARecordLargerThan64MiBIsNoRecord) {
  constexpr size_t k64MiB = size_t{64} << 20;
  // Both sizes give the same number of files; the larger text only has one more character in one
  // name, so nothing but the limit can tell them apart.
  for (size_t size : {k64MiB, k64MiB + 1}) {
    SCOPED_TRACE(size);
    size_t count;
    {
      // In a block of its own, so that these 64 MiB are freed before the file is read back.
      const std::string text = RecordTextOfSize(size, &count);
      ASSERT_EQ(text.size(), size);
      WriteFileOrDie(kInstalledFile, text);
    }
    const InstalledRecord record = ReadInstalledRecord(files_);
    if (size > k64MiB) {
      EXPECT_TRUE(record.empty());
      continue;
    }
    ASSERT_EQ(record.size(), 1u);
    ASSERT_EQ(record[0].files.size(), count);
    const std::string last = record[0].files.back().name;
    // The last name carries the highest number, 335543, which shows that the record was read to
    // its end and in order.
    EXPECT_EQ(last.substr(last.find_first_not_of('n')),
              std::to_string(count - 1));
    EXPECT_EQ(record[0].files.back().stamp, (FileStamp{1, 2, 3}));
  }
}

TEST_F(InstalledRecordFileTest, AFailedWriteKeepsTheEarlierRecord) {
  ASSERT_TRUE(WriteInstalledRecord(files_, SampleRecord()));
  // A folder in the temporary file's place: it cannot be written.
  std::filesystem::create_directory(kInstalledTemporaryFile);
  // An empty record is written on purpose: had it reached the file, the read below would give no
  // archives instead of the sample.
  EXPECT_FALSE(WriteInstalledRecord(files_, {}));
  EXPECT_EQ(ReadInstalledRecord(files_), SampleRecord());
}

}  // namespace
}  // namespace tarvolen
