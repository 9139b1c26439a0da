#include "report/transfer_count.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "report/reporter.h"
#include "tests/support/fakes.h"

namespace tarvolen {
namespace {

using ::testing::ElementsAre;
using testing::FakeWorld;
using ::testing::IsEmpty;
using testing::ScopedTempDir;

class TransferCountTest : public ::testing::Test {
 protected:
  Reporter& reporter() { return world_.reporter; }
  const std::vector<std::string>& lines() { return world_.view.transfer_lines; }

  ScopedTempDir dir_;
  FakeWorld world_;
};

TEST_F(TransferCountTest, BodiesOutsideAnArchiveOfTheUpdateStageShowNothing) {
  // The command file and the manifest are fetched before the update stage.
  CountBodyBytes(reporter(), 0, 100, 100, 100);
  BeginTransferCount(reporter(), kUnknownAmount);
  CountBodyBytes(reporter(), 10, 100, 100, 100);
  BeginArchiveCount(reporter(), kUnknownAmount);
  EndArchiveCount(reporter());  // kept as current: nothing came
  CountBodyBytes(reporter(), 20, 100, 100, 100);
  EXPECT_THAT(lines(), IsEmpty());
}

TEST_F(TransferCountTest, ManifestSizesCountOnlyTheArchivesDownloaded) {
  // Three archives of 100, 200 and 400 bytes.
  BeginTransferCount(reporter(), 700);
  BeginArchiveCount(reporter(), 100);
  CountBodyBytes(reporter(), 1000, 60, 60, 100);
  CountBodyBytes(reporter(), 1100, 40, 100, 100);  // within 500 ms
  EndArchiveCount(reporter());
  // The second is current: it counts no more.
  BeginArchiveCount(reporter(), 200);
  EndArchiveCount(reporter());
  // The third breaks off at 300 bytes; another server's copy then matches
  // the local one, so it is kept after all.
  BeginArchiveCount(reporter(), 400);
  CountBodyBytes(reporter(), 1700, 300, 300, 400);
  EndArchiveCount(reporter());
  EXPECT_THAT(lines(), ElementsAre("60 B of 700 B, 0 B/s, --:-- left",
                                   "100 B of 700 B, 40 B/s, --:-- left",
                                   "100 B of 500 B, 40 B/s, --:-- left",
                                   "400 B of 500 B, 40 B/s, --:-- left",
                                   "100 B of 100 B, 40 B/s, 0:00 left"));
}

TEST_F(TransferCountTest, WithoutAManifestEachResponseGivesItsSize) {
  BeginTransferCount(reporter(), kUnknownAmount);
  BeginArchiveCount(reporter(), kUnknownAmount);
  CountBodyBytes(reporter(), 0, 100, 100, 300);
  CountBodyBytes(reporter(), 600, 200, 300, 300);
  EndArchiveCount(reporter());
  // A body of no stated size: bytes done only, until it has ended.
  BeginArchiveCount(reporter(), kUnknownAmount);
  CountBodyBytes(reporter(), 1200, 500, 500, kUnknownAmount);
  EndArchiveCount(reporter());
  // A size is only known once its response came.
  BeginArchiveCount(reporter(), kUnknownAmount);
  CountBodyBytes(reporter(), 1800, 100, 100, 1000);
  EXPECT_THAT(lines(), ElementsAre("100 B of 300 B, 0 B/s, --:-- left",
                                   "300 B of 300 B, 200 B/s, 0:00 left",
                                   "300 B of 300 B, 200 B/s, 0:00 left",
                                   "800 B, 200 B/s, --:-- left",
                                   "800 B of 800 B, 200 B/s, 0:00 left",
                                   "900 B of 1.8 KiB, 200 B/s, --:-- left"));
}

TEST_F(TransferCountTest, TimeLeftComesOnceTheSpeedIsSettled) {
  // 1000 bytes every 100 ms of a 100000-byte archive: 10000 B/s.
  BeginTransferCount(reporter(), 100000);
  BeginArchiveCount(reporter(), 100000);
  for (uint32_t now = 0, received = 1000; now <= 2000;
       now += 100, received += 1000) {
    CountBodyBytes(reporter(), now, 1000, received, kUnknownAmount);
  }
  EXPECT_THAT(lines(),
              ElementsAre("1000 B of 97.7 KiB, 0 B/s, --:-- left",
                          "5.9 KiB of 97.7 KiB, 4.9 KiB/s, --:-- left",
                          "10.7 KiB of 97.7 KiB, 9.8 KiB/s, 0:09 left",
                          "15.6 KiB of 97.7 KiB, 9.8 KiB/s, 0:09 left",
                          "20.5 KiB of 97.7 KiB, 9.8 KiB/s, 0:08 left"));
}

}  // namespace
}  // namespace tarvolen
