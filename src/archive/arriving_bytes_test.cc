/*
 * Tests the hand-over between a giver and a reader: byte order across the ring's wrap, the seeks
 * the reader's File accepts, and how End and Quit release a side that waits. Calls that could
 * block run on a second thread, and the End and Quit tests bound their waits so that a missed
 * wake-up is reported.
 */
#include "archive/arriving_bytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "tests/support/wait_limit.h"

namespace tarvolen {
namespace {

using testing::WaitLimitMs;
using testing::WaitLimitText;

constexpr int kQuietMs = 10000;

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    // The i / 4096 term shifts each 4096-byte block by one, so the bytes do not simply repeat
    // every 256: byte 0 is 0 and byte 4096 is 1.
    bytes[i] = static_cast<char>((i * 7 + i / 4096) & 0xff);
  }
  return bytes;
}

// Waits for `done` within the wait limit; false when it did not come.
bool Finishes(std::future<void>& done) {
  return done.wait_for(std::chrono::milliseconds(WaitLimitMs(kQuietMs))) ==
         std::future_status::ready;
}

TEST(ArrivingBytesTest, TheReaderGetsEveryByteInOrderAcrossTheRing) {
  // More than two rings' worth, in pieces that never fit the ring evenly.
  const size_t size = ArrivingBytes::kHeld * 5 / 2 + 12345;
  const std::string bytes = Pattern(size);
  ArrivingBytes arriving(static_cast<int64_t>(size));
  std::unique_ptr<File> reader = arriving.Reader();
  // The giver needs its own thread: the data exceed kHeld, so Give would block here before
  // anything was read.
  std::thread giver([&] {
    for (size_t at = 0; at < size; at += 70001) {
      arriving.Give(bytes.data() + at, std::min<size_t>(70001, size - at));
    }
    arriving.Give("past the end", 12);  // dropped
    arriving.End();
  });
  std::string read;
  char piece[333333];
  for (;;) {
    const size_t got = reader->Read(piece, sizeof(piece));
    read.append(piece, got);
    // The size is 10498105 bytes, which makes 31 full reads and a last one of 164782.
    if (got < sizeof(piece)) break;
  }
  giver.join();
  // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of data.
  EXPECT_TRUE(read == bytes) << "read " << read.size() << " of " << size;
  EXPECT_TRUE(reader->Failed());
  EXPECT_EQ(arriving.given(), static_cast<int64_t>(size));
}

TEST(ArrivingBytesTest, TheReaderMeasuresTheFileAndSeeksOnlyBack) {
  ArrivingBytes arriving(1000);
  std::unique_ptr<File> reader = arriving.Reader();
  // Both reads below ask for no more than these 10 bytes in total, so neither waits and one thread
  // is enough.
  arriving.Give("0123456789", 10);
  char head[4];
  ASSERT_EQ(reader->Read(head, 4), 4u);
  EXPECT_EQ(std::string(head, 4), "0123");
  ASSERT_TRUE(reader->Seek(0, File::Whence::kEnd));
  EXPECT_EQ(reader->Tell(), 1000);
  EXPECT_FALSE(reader->Seek(2, File::Whence::kBegin));  // already read
  EXPECT_FALSE(reader->Seek(8, File::Whence::kBegin));  // not read yet
  // Reading can go on only after this seek back; a Read while the position stands at the end would
  // fail.
  ASSERT_TRUE(reader->Seek(4, File::Whence::kBegin));
  EXPECT_EQ(reader->Tell(), 4);
  ASSERT_EQ(reader->Read(head, 4), 4u);
  EXPECT_EQ(std::string(head, 4), "4567");
}

TEST(ArrivingBytesTest, EndCutsAWaitingReadShort) {
  ArrivingBytes arriving(1000);
  std::unique_ptr<File> reader = arriving.Reader();
  arriving.Give("0123456789", 10);
  size_t got = 0;
  std::future<void> read = std::async(std::launch::async, [&] {
    char bytes[100];
    got = reader->Read(bytes, sizeof(bytes));
  });
  // The read may already be waiting or may start after this; either way it gets the 10 bytes and
  // stops.
  arriving.End();
  ASSERT_TRUE(Finishes(read)) << "the read did not end after End within "
                              << WaitLimitText(WaitLimitMs(kQuietMs), kQuietMs);
  EXPECT_EQ(got, 10u);
}

TEST(ArrivingBytesTest, QuitFreesAGiverThatWaitsForRoom) {
  const std::string bytes = Pattern(ArrivingBytes::kHeld + 1);
  ArrivingBytes arriving(static_cast<int64_t>(bytes.size()));
  std::future<void> give = std::async(std::launch::async, [&] {
    arriving.Give(bytes.data(), bytes.size());  // one byte finds no room
  });
  // Quit only once the giver waits: the ring is full.
  const auto limit = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(WaitLimitMs(kQuietMs));
  while (arriving.given() < static_cast<int64_t>(ArrivingBytes::kHeld) &&
         std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(arriving.given(), static_cast<int64_t>(ArrivingBytes::kHeld))
      << "the giver did not fill the ring within "
      << WaitLimitText(WaitLimitMs(kQuietMs), kQuietMs);
  arriving.Quit();
  // The ring took 4194304 of the 4194305 bytes; Give must now return and drop the last one.
  ASSERT_TRUE(Finishes(give)) << "the giver did not return after Quit within "
                              << WaitLimitText(WaitLimitMs(kQuietMs), kQuietMs);
}

}  // namespace
}  // namespace tarvolen
