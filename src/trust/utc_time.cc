/*
 * Converts between UTC times such as 2027-01-31T00:00:00Z and seconds since 1970 by integer
 * arithmetic alone, with no use of the system's time zone. Both directions count days in years
 * that begin in March and share the same constants, so they must change together.
 */
#include "trust/utc_time.h"

#include <cstdio>

namespace tarvolen {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

bool IsLeapYear(int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1 to 12, as it indexes the table; ParseUtcTime tests the month before it calls
// this.
int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30,
                                  31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a date of the Gregorian calendar, counted in
// eras of 400 years whose years begin on 1 March, so that a leap day ends
// its year; FormatUtcTime goes back the same way.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  // January and February belong to the year before: 2027-01-31 counts as year 2026.
  year -= month <= 2;
  const int64_t era = year / 400;
  const int64_t year_of_era = year - era * 400;
  // Months count from March as 0, so January is 10: (153 * 10 + 2) / 5 = 306 days before it, and
  // the 31st is day 336.
  const int64_t day_of_year =
      (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era has 146097 days, and 719468 lie between 0000-03-01 and 1970-01-01. For 2027-01-31: 5 *
  // 146097 + 9832 - 719468 = 20849.
  return era * 146097 + day_of_era - 719468;
}

// Reads `count` decimal digits at `text[at]`; -1 when one is not a digit.
int64_t Digits(std::string_view text, size_t at, size_t count) {
  int64_t value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

bool ParseUtcTime(std::string_view text, int64_t* seconds) {
  // The length is tested first, which keeps every index here and in Digits within the text.
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' ||
      text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
      text[19] != 'Z') {
    return false;
  }
  const int64_t year = Digits(text, 0, 4);
  const int64_t month = Digits(text, 5, 2);
  const int64_t day = Digits(text, 8, 2);
  const int64_t hour = Digits(text, 11, 2);
  const int64_t minute = Digits(text, 14, 2);
  const int64_t second = Digits(text, 17, 2);
  // The -1 that Digits gives for a bad character falls below each lower bound, so it is refused
  // here too.
  if (year < 1970 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, static_cast<int>(month)) || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return false;
  }
  *seconds =
      DaysFromCivil(year, static_cast<int>(month), static_cast<int>(day)) *
          kSecondsPerDay +
      hour * 3600 + minute * 60 + second;
  return true;
}

std::string FormatUtcTime(int64_t seconds) {
  const int64_t days = seconds / kSecondsPerDay;
  const int64_t of_day = seconds % kSecondsPerDay;
  // Civil from days, in eras of 400 years starting on 0000-03-01.
  const int64_t shifted = days + 719468;
  const int64_t era = shifted / 146097;
  const int64_t day_of_era = shifted - era * 146097;
  // Takes out the leap days before dividing by 365: day 9832 gives (9832 - 6 + 0 - 0) / 365 = 26.
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 +
                               day_of_era / 36524 - day_of_era / 146096) /
                              365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Undoes the month formula: day 336 gives 1682 / 153 = 10, which is January, and 336 - 306 + 1 =
  // 31.
  const int64_t month_index = (5 * day_of_year + 2) / 153;
  const int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
  // January and February go back to the next calendar year: 26 + 2000 + 1 = 2027.
  const int64_t year = year_of_era + era * 400 + (month <= 2);
  char text[32];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02dZ",
                static_cast<int>(year), static_cast<int>(month),
                static_cast<int>(day), static_cast<int>(of_day / 3600),
                static_cast<int>(of_day / 60 % 60),
                static_cast<int>(of_day % 60));
  return text;
}

}  // namespace tarvolen
