/*
 * Turns byte counts and seconds into the short texts of a download's progress line.
 * TransferLineText calls the two formatters and joins their results, and nothing is kept between
 * calls.
 */
#include "report/transfer_text.h"

#include <cmath>
#include <cstdio>

namespace tarvolen {

namespace {

constexpr int64_t kLongestTimeLeft = 100 * 3600 - 1;  // 99:59:59

}  // namespace

std::string FormatByteSize(int64_t bytes) {
  // A negative count is shown as "0 B", so kUnknownAmount given as `done` or as the speed comes
  // out as zero.
  if (bytes < 1024) return std::to_string(bytes < 0 ? 0 : bytes) + " B";
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  for (;;) {
    // Divides before it checks, so unit 0 already stands for KiB. 1048525 bytes give 1023.950,
    // whose tenths round to 10240, so the loop goes on and shows "1.0 MiB".
    value /= 1024.0;
    // The figure as it is shown, in tenths: the next unit once it reaches
    // 1024.0.
    if (unit == 2 || std::round(value * 10.0) < 10240.0) break;
    ++unit;
  }
  char text[48];
  std::snprintf(text, sizeof(text), "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string FormatTimeLeft(int64_t seconds) {
  if (seconds < 0 || seconds > kLongestTimeLeft) return "--:--";
  char text[16];
  const int hours = static_cast<int>(seconds / 3600);
  // 3661 seconds are 61 whole minutes; the % 60 leaves 1 beside the hour, for "1:01:01".
  const int minutes = static_cast<int>(seconds / 60 % 60);
  const int rest = static_cast<int>(seconds % 60);
  if (hours > 0) {
    std::snprintf(text, sizeof(text), "%d:%02d:%02d", hours, minutes, rest);
  } else {
    std::snprintf(text, sizeof(text), "%d:%02d", minutes, rest);
  }
  return text;
}

std::string TransferLineText(int64_t done, int64_t total,
                             int64_t bytes_per_second, int64_t seconds_left) {
  std::string line = FormatByteSize(done);
  if (total != kUnknownAmount) line += " of " + FormatByteSize(total);
  line += ", " + FormatByteSize(bytes_per_second) + "/s, ";
  line += FormatTimeLeft(seconds_left) + " left";
  return line;
}

}  // namespace tarvolen
