#ifndef TARVOLEN_REPORT_TRANSFER_COUNT_H_
#define TARVOLEN_REPORT_TRANSFER_COUNT_H_

#include <cstdint>
#include <string>

#include "report/speed_meter.h"
#include "report/transfer_text.h"

namespace tarvolen {

struct Reporter;

// The shortest time between two download lines sent to the view while
// bytes come in.
inline constexpr uint32_t kTransferLineIntervalMs = 500;

// What the run's download line counts: the archives of the update stage,
// those downloaded in full and the one being fetched, and what the manifest
// says is still to come. Kept by the reporter; worker thread only.
struct TransferCount {
  bool counting = false;  // an archive is being fetched
  bool listed = false;    // the manifest gives the sizes
  bool shown = false;     // a line went to the view
  uint32_t shown_ms = 0;
  // The archives downloaded in full so far.
  int64_t finished_bytes = 0;
  // The manifest's sizes of the archives not fetched yet.
  int64_t listed_later = 0;
  // The archive being fetched: its size (the manifest's, else the last
  // response's Content-Length; kUnknownAmount when neither is known), and
  // the body bytes of its latest attempt (kUnknownAmount before any).
  bool size_listed = false;
  int64_t size = kUnknownAmount;
  int64_t received = kUnknownAmount;
  SpeedMeter speed;
};

// a + b for sizes of 0 or more, held at the largest int64_t (manifest
// sizes may add up beyond it).
int64_t AddCapped(int64_t a, int64_t b);

// Starts counting an update stage. `listed_total` is the sum of the
// manifest's sizes of every archive of the update list, or kUnknownAmount
// without a manifest (then each response's Content-Length gives the size).
void BeginTransferCount(Reporter& reporter, int64_t listed_total);

// Starts counting one archive, whose manifest size is `listed_size` (or
// kUnknownAmount without a manifest).
void BeginArchiveCount(Reporter& reporter, int64_t listed_size);

// Makes `size` the bytes of the archive begun last that are to be fetched,
// when the manifest gave its size: an archive patched from local copies
// fetches only part of it. Its listed size leaves the download line.
void SetArchiveFetchSize(Reporter& reporter, int64_t size);

// Counts `piece` body bytes that came at `now_ms`, making `received` the
// body bytes of this attempt; `content_length` is the response's body size
// (kUnknownAmount when it gives none). Does nothing outside an archive of
// the update stage. Shows the download line at most every
// kTransferLineIntervalMs.
void CountBodyBytes(Reporter& reporter, uint32_t now_ms, int64_t piece,
                    int64_t received, int64_t content_length);

// Ends the archive begun last, after its fetch succeeded: when its latest
// attempt received the whole body, it counts as downloaded; otherwise it
// was kept as current and counts no more (neither done nor to do). Once a
// line has been shown, shows it anew.
void EndArchiveCount(Reporter& reporter);

// The download line as it stands: bytes done and to do, speed, time left.
std::string TransferLine(const TransferCount& count);

}  // namespace tarvolen

#endif  // TARVOLEN_REPORT_TRANSFER_COUNT_H_
