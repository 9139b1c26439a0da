#ifndef TARVOLEN_TRUST_UTC_TIME_H_
#define TARVOLEN_TRUST_UTC_TIME_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvolen {

// The earliest and latest times the text form can hold:
// 1970-01-01T00:00:00Z and 9999-12-31T23:59:59Z.
inline constexpr int64_t kEarliestUtcTime = 0;
inline constexpr int64_t kLatestUtcTime = 253402300799;

// Reads a UTC time written exactly as "YYYY-MM-DDTHH:MM:SSZ" (20 characters)
// into seconds since 1970-01-01T00:00:00Z. The date must exist in the
// Gregorian calendar, years 1970 to 9999, hours 00 to 23, minutes and
// seconds 00 to 59. Returns false for any other text.
bool ParseUtcTime(std::string_view text, int64_t* seconds);

// The text form of `seconds`, which must lie between kEarliestUtcTime and
// kLatestUtcTime.
std::string FormatUtcTime(int64_t seconds);

}  // namespace tarvolen

#endif  // TARVOLEN_TRUST_UTC_TIME_H_
