/*
 * Checks the conversion between UTC text and seconds in both directions, the refusal of malformed
 * or impossible times, and the native clock. The first two tests run tables through the parser, so
 * a new case needs only a row. The last one brackets a reading of the platform clock between two
 * readings of std::chrono::system_clock.
 */
#include "trust/utc_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/clock.h"

namespace tarvolen {
namespace {

TEST(UtcTimeTest, ReadsAndWritesKnownTimes) {
  // Computed independently with GNU date: date -u -d '<time>' +%s.
  struct Case {
    const char* text;
    int64_t seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:01Z", 1},
      {"2000-02-29T12:34:56Z", 951827696},
      {"2024-02-29T23:59:59Z", 1709251199},
      {"2027-01-31T00:00:00Z", 1801353600},
      {"2038-01-19T03:14:08Z", 2147483648},
      {"2100-03-01T00:00:00Z", 4107542400},
      {"9999-12-31T23:59:59Z", 253402300799},
  };
  for (const Case& c : cases) {
    // No row expects -1, so a parse that returns true without storing a result still fails the
    // comparison below.
    int64_t seconds = -1;
    EXPECT_TRUE(ParseUtcTime(c.text, &seconds)) << c.text;
    EXPECT_EQ(seconds, c.seconds) << c.text;
    EXPECT_EQ(FormatUtcTime(c.seconds), c.text);
  }
  // Ties the constant itself to the last time the text form can hold, which the table states only
  // as a number.
  EXPECT_EQ(FormatUtcTime(kLatestUtcTime), "9999-12-31T23:59:59Z");
}

TEST(UtcTimeTest, RefusesEveryOtherText) {
  const char* const cases[] = {
      "",
      "2027-01-31",
      "2027-01-31T00:00:00",   // no zone
      "2027-01-31T00:00:00z",  // lower-case zone
      "2027-01-31t00:00:00Z",
      "2027-01-31 00:00:00Z",
      "2027-01-31T00:00:00+00:00",
      "2027-01-31T00:00:00.5Z",
      "2027-01-31T00:00:00Z ",
      " 2027-01-31T00:00:00Z",
      "2027-1-31T00:00:00Z",
      "+027-01-31T00:00:00Z",
      "1969-12-31T23:59:59Z",  // before the epoch
      "2027-00-10T00:00:00Z",
      "2027-13-10T00:00:00Z",
      "2027-01-00T00:00:00Z",
      "2027-01-32T00:00:00Z",
      "2027-04-31T00:00:00Z",
      "2023-02-29T00:00:00Z",  // not a leap year
      "2100-02-29T00:00:00Z",  // not a leap year either
      "2027-01-31T24:00:00Z",
      "2027-01-31T00:60:00Z",
      "2016-12-31T23:59:60Z",  // leap seconds are not counted
      "2027-01-3aT00:00:00Z",
  };
  for (const char* text : cases) {
    // Gives the parser a defined place to write; what it holds after a refusal is not checked.
    int64_t seconds = 77;
    EXPECT_FALSE(ParseUtcTime(text, &seconds)) << text;
  }
}

TEST(UtcTimeTest, TheNativeClockTellsUtc) {
  std::unique_ptr<Clock> clock = NewNativeClock();
  const int64_t before =
      std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count();
  const int64_t now = clock->UtcSeconds();
  const int64_t after = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  // A second of slack on each side allows for clocks that cut fractions differently: with before
  // and after both 100, readings from 99 to 101 pass.
  EXPECT_GE(now, before - 1);
  EXPECT_LE(now, after + 1);
}

}  // namespace
}  // namespace tarvolen
