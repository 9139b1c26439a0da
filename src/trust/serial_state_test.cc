/*
 * Checks that a recorded serial is read back exactly and survives writes that fail or break off.
 * The tests plant state and temporary files by hand to stand for the points at which a write can
 * stop, then read through ReadAcceptedSerial. It prefers the state file and turns to the temporary
 * one only when the state file does not exist.
 */
#include "trust/serial_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/fakes.h"
#include "tests/support/faulty_files.h"

namespace tarvolen {
namespace {

using testing::FakeWorld;
using testing::FileExists;
using testing::ReadFileOrDie;
using testing::ScopedTempDir;
using testing::WriteFileOrDie;

class SerialStateTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
  FakeWorld world_;
  // Bound to the object that world_ holds, so it must be declared after world_: members are
  // initialised in the order of declaration.
  Files& files_ = *world_.files;
};

// The longest valid text is 18 digits and a line feed, 19 bytes; the case of 19 digits makes 20
// and is refused by its size before a digit is read.
TEST_F(SerialStateTest, ReadsOnlyAStateFileThatHoldsExactlyASerial) {
  struct Case {
    const char* what;
    std::string contents;
    int64_t serial;
  } cases[] = {
      {"a serial", "42\n", 42},
      {"zero", "0\n", 0},
      {"18 digits", "999999999999999999\n", 999999999999999999},
      {"19 digits", "1000000000000000000\n", kNoSerial},
      {"no line end", "42", kNoSerial},
      {"a carriage return", "42\r\n", kNoSerial},
      {"a sign", "-1\n", kNoSerial},
      {"a space", " 42\n", kNoSerial},
      {"two lines", "42\n43\n", kNoSerial},
      {"empty", "", kNoSerial},
      {"a line end only", "\n", kNoSerial},
      {"a NUL byte", std::string("4\0\n", 3), kNoSerial},
  };
  for (const Case& c : cases) {
    WriteFileOrDie(kSerialFile, c.contents);
    EXPECT_EQ(ReadAcceptedSerial(files_), c.serial) << c.what;
  }
  std::filesystem::remove(kSerialFile);
  // With neither file present, the fallback to the temporary file finds nothing either.
  EXPECT_EQ(ReadAcceptedSerial(files_), kNoSerial);
}

TEST_F(SerialStateTest, AWriteReplacesTheRecordThroughTheTemporaryFile) {
  ASSERT_TRUE(WriteAcceptedSerial(files_, 5));
  EXPECT_EQ(ReadFileOrDie(kSerialFile), "5\n");
  ASSERT_TRUE(WriteAcceptedSerial(files_, 123456789012));
  EXPECT_EQ(ReadFileOrDie(kSerialFile), "123456789012\n");
  EXPECT_EQ(ReadAcceptedSerial(files_), 123456789012);
  EXPECT_FALSE(FileExists(kSerialTemporaryFile));
}

TEST_F(SerialStateTest, AWriteBrokenOffIsReadBackWithoutLosingASerial) {
  // Broken off while the temporary file was written: the record stands.
  WriteFileOrDie(kSerialFile, "9\n");
  // The start of "10\n", cut short. It is not even looked at while the state file exists.
  WriteFileOrDie(kSerialTemporaryFile, "1");
  EXPECT_EQ(ReadAcceptedSerial(files_), 9);
  // Broken off between removing the record and the rename.
  std::filesystem::remove(kSerialFile);
  // The temporary file is complete by the time the state file is removed, so the new serial can be
  // taken from it.
  WriteFileOrDie(kSerialTemporaryFile, "10\n");
  EXPECT_EQ(ReadAcceptedSerial(files_), 10);
}

TEST_F(SerialStateTest, AFailedWriteKeepsTheEarlierRecord) {
  WriteFileOrDie(kSerialFile, "9\n");
  // A directory of this name keeps the temporary file from being opened, so the write gives up
  // before it touches the state file.
  std::filesystem::create_directory(kSerialTemporaryFile);
  EXPECT_FALSE(WriteAcceptedSerial(files_, 10));
  EXPECT_EQ(ReadAcceptedSerial(files_), 9);
}

// A write that fails, comes short or is lost at the close leaves no
// temporary file and the earlier record in place.
TEST_F(SerialStateTest, AWriteThatNeverReachesTheDiskKeepsTheEarlierRecord) {
  using Shows = testing::FullDiskShows;
  struct Case {
    const char* what;
    testing::DiskFault fault;
  } cases[] = {
      {"the write fails", {1, -1, Shows::kAtWrite}},
      {"the disk fills", {0, 2, Shows::kAtWrite}},
      {"the data are lost at the close", {0, 2, Shows::kAtClose}},
  };
  for (const Case& c : cases) {
    WriteFileOrDie(kSerialFile, "9\n");
    // Only the write goes through the faults; the record is read back through files_ itself.
    testing::FaultyFiles files(files_, c.fault);
    EXPECT_FALSE(WriteAcceptedSerial(files, 100)) << c.what;
    // A short write or a failed close deletes the temporary file and returns before the state file
    // is removed.
    EXPECT_FALSE(FileExists(kSerialTemporaryFile)) << c.what;
    EXPECT_EQ(ReadAcceptedSerial(files_), 9) << c.what;
  }
}

// The staging state and the main one never read or write each other's
// files, the temporary files included.
TEST_F(SerialStateTest, TheStagingStateIsKeptApartFromTheMainOne) {
  ASSERT_TRUE(WriteAcceptedSerial(files_, 9));
  EXPECT_EQ(ReadAcceptedSerial(files_, kStagingSerialState), kNoSerial);
  ASSERT_TRUE(WriteAcceptedSerial(files_, 3, kStagingSerialState));
  EXPECT_EQ(ReadFileOrDie(kStagingSerialFile), "3\n");
  EXPECT_EQ(ReadFileOrDie(kSerialFile), "9\n");
  EXPECT_EQ(ReadAcceptedSerial(files_), 9);
  EXPECT_EQ(ReadAcceptedSerial(files_, kStagingSerialState), 3);
  // A main write broken off before its rename is no staging record.
  std::filesystem::remove(kSerialFile);
  std::filesystem::remove(kStagingSerialFile);
  WriteFileOrDie(kSerialTemporaryFile, "10\n");
  // The main temporary file holds a valid 10, but a staging read looks only at the two staging
  // names.
  EXPECT_EQ(ReadAcceptedSerial(files_, kStagingSerialState), kNoSerial);
  WriteFileOrDie(kStagingSerialTemporaryFile, "4\n");
  EXPECT_EQ(ReadAcceptedSerial(files_, kStagingSerialState), 4);
  EXPECT_EQ(ReadAcceptedSerial(files_), 10);
}

}  // namespace
}  // namespace tarvolen
