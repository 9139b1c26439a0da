#ifndef TARVOLEN_REPORT_TRANSFER_TEXT_H_
#define TARVOLEN_REPORT_TRANSFER_TEXT_H_

#include <cstdint>
#include <string>

namespace tarvolen {

// A size or count that is not known.
inline constexpr int64_t kUnknownAmount = -1;

// `bytes` (0 or more) for a player: "0 B" to "1023 B", then one decimal in
// the largest of KiB, MiB and GiB that keeps the figure below 1024 once
// rounded ("1.0 KiB", "12.3 MiB", "1023.9 MiB", "1.0 GiB"); GiB have no
// upper end ("20480.0 GiB").
std::string FormatByteSize(int64_t bytes);

// `seconds` as "m:ss" below an hour ("0:07", "59:59"), as "h:mm:ss" from an
// hour on ("1:00:00", "99:59:59"); "--:--" for kUnknownAmount, any other
// negative, and anything above 99:59:59.
std::string FormatTimeLeft(int64_t seconds);

// The download line of a run: "12.3 MiB of 126.0 MiB, 4.1 MiB/s, 0:27 left".
// With `total` kUnknownAmount the part " of ..." is left out:
// "12.3 MiB, 4.1 MiB/s, --:-- left".
std::string TransferLineText(int64_t done, int64_t total,
                             int64_t bytes_per_second, int64_t seconds_left);

}  // namespace tarvolen

#endif  // TARVOLEN_REPORT_TRANSFER_TEXT_H_
