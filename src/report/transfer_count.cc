/*
 * Keeps the byte counts behind the download line and sends that line to the view.
 * BeginTransferCount resets the counts for a stage; each archive then goes through
 * BeginArchiveCount, CountBodyBytes for its pieces, and EndArchiveCount. An archive's size moves
 * from the listed remainder to the current archive and, if it came whole, its bytes move on to the
 * finished ones. TransferLine works out the totals from these parts each time.
 */
#include "report/transfer_count.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/view.h"
#include "report/reporter.h"

namespace tarvolen {

namespace {

void ShowLine(Reporter& reporter) {
  reporter.transfer.shown = true;
  reporter.view.SetTransferText(TransferLine(reporter.transfer).c_str());
}

}  // namespace

int64_t AddCapped(int64_t a, int64_t b) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Compares with kMax - b because a + b itself could overflow, which is undefined for signed
  // integers.
  return a > kMax - b ? kMax : a + b;
}

void BeginTransferCount(Reporter& reporter, int64_t listed_total) {
  TransferCount& count = reporter.transfer;
  count = TransferCount();
  count.listed = listed_total != kUnknownAmount;
  count.listed_later = count.listed ? listed_total : 0;
}

void BeginArchiveCount(Reporter& reporter, int64_t listed_size) {
  TransferCount& count = reporter.transfer;
  count.counting = true;
  count.size_listed = count.listed && listed_size != kUnknownAmount;
  count.size = count.size_listed ? listed_size : kUnknownAmount;
  count.received = kUnknownAmount;
  if (count.size_listed) {
    // With 700 bytes listed, an archive of 100 leaves 600 for later, so the total stays 700. Held
    // at 0 in case the sizes exceed the listed total.
    count.listed_later = std::max<int64_t>(count.listed_later - listed_size, 0);
  }
}

void SetArchiveFetchSize(Reporter& reporter, int64_t size) {
  TransferCount& count = reporter.transfer;
  if (count.counting && count.size_listed) count.size = size;
}

void CountBodyBytes(Reporter& reporter, uint32_t now_ms, int64_t piece,
                    int64_t received, int64_t content_length) {
  TransferCount& count = reporter.transfer;
  if (!count.counting) return;
  count.speed.Add(now_ms, piece);
  // Replaced, not added: a new attempt starts its own count, while the speed takes in the pieces
  // of every attempt.
  count.received = received;
  if (!count.size_listed) {
    count.size = content_length >= 0 ? content_length : kUnknownAmount;
  }
  // The unsigned difference stays right when the counter wraps: from 0xFFFFFF00 to 0x100 is 512
  // ms, enough for a new line.
  if (!count.shown || static_cast<uint32_t>(now_ms - count.shown_ms) >=
                          kTransferLineIntervalMs) {
    count.shown_ms = now_ms;
    ShowLine(reporter);
  }
}

void EndArchiveCount(Reporter& reporter) {
  TransferCount& count = reporter.transfer;
  if (!count.counting) return;
  count.counting = false;
  count.speed.Pause();
  const bool whole =
      count.received != kUnknownAmount &&
      (count.size == kUnknownAmount || count.received >= count.size);
  // An archive that broke off at 300 of 400 bytes adds nothing here, and its size leaves the total
  // as well.
  if (whole)
    count.finished_bytes = AddCapped(count.finished_bytes, count.received);
  count.size = kUnknownAmount;
  count.received = kUnknownAmount;
  if (count.shown) ShowLine(reporter);
}

std::string TransferLine(const TransferCount& count) {
  int64_t done = count.finished_bytes;
  int64_t total = AddCapped(count.finished_bytes, count.listed_later);
  if (count.counting) {
    const bool body = count.received != kUnknownAmount;
    if (body) done = AddCapped(done, count.received);
    if (count.size != kUnknownAmount) {
      total = AddCapped(total, count.size);
    } else if (body) {
      total = kUnknownAmount;  // a body of no stated size
    }
  }
  const int64_t speed = count.speed.BytesPerSecond();
  int64_t seconds_left = kUnknownAmount;
  if (total != kUnknownAmount) {
    // More may arrive than the stated size, so the rest is held at 0.
    const int64_t rest = std::max<int64_t>(total - done, 0);
    if (rest == 0) {
      seconds_left = 0;
    } else if (speed > 0 && count.speed.Settled()) {
      // Rounds up: 89000 bytes at 10000 B/s give 9 seconds. Adding to `rest` before dividing could
      // overflow.
      seconds_left = rest / speed + (rest % speed != 0 ? 1 : 0);
    }
  }
  return TransferLineText(done, total, speed, seconds_left);
}

}  // namespace tarvolen
