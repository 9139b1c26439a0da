/*
 * Runs one table of texts through ParseDecimal, checking both the verdict and what is left in the
 * output.
 */
#include "util/decimal.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tarvolen {
namespace {

TEST(DecimalTest, TakesOneToEighteenDigitsWithoutALeadingZero) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view text;
    bool parsed;
    int64_t value;
  } cases[] = {
      {"0", true, 0},
      {"7", true, 7},
      {"1234", true, 1234},
      {"999999999999999999", true, 999999999999999999},
      {"1000000000000000000", false, 0},
      {"", false, 0},
      {"00", false, 0},
      {"012", false, 0},
      {"-1", false, 0},
      {"+1", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"12a", false, 0},
      {"1\0"sv, false, 0},
      {"\xd9", false, 0},
  };
  for (const Case& c : cases) {
    // No row expects -5, so it shows whether a refusal left the output alone: "12a" fails at its
    // third character, after 12 was accumulated, and must still leave -5.
    int64_t value = -5;
    EXPECT_EQ(ParseDecimal(c.text, &value), c.parsed) << c.text;
    EXPECT_EQ(value, c.parsed ? c.value : -5) << c.text;
  }
}

}  // namespace
}  // namespace tarvolen
