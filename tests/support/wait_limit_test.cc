/*
 * Checks the load factor and the limits and texts made from it. Most cases fix the factor through
 * the environment variable, so that they do not depend on the machine; where the variable is
 * rejected, the load decides and only the bounds can be tested.
 */
#include "tests/support/wait_limit.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tarvolen::testing {
namespace {

constexpr char kVariable[] = "TARVOLEN_TEST_WAIT_SCALE";

// Sets the variable for one scope and puts back what was there.
class ScopedScale {
 public:
  explicit ScopedScale(const char* value) {
    if (const char* old = std::getenv(kVariable)) old_ = old;
    ::setenv(kVariable, value, 1);
  }
  ~ScopedScale() {
    // An unset variable is removed again, not left as an empty string.
    if (old_) {
      ::setenv(kVariable, old_->c_str(), 1);
    } else {
      ::unsetenv(kVariable);
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(WaitLimitTest, TheVariableSetsTheFactor) {
  const struct {
    const char* value;
    // 2.5 is rounded up, and 1000 is the largest value accepted.
    int factor;
  } cases[] = {{"1", 1}, {"3", 3}, {"2.5", 3}, {"1000", 1000}};
  for (const auto& c : cases) {
    ScopedScale scale(c.value);
    EXPECT_EQ(WaitLoadFactor(), c.factor) << c.value;
    EXPECT_EQ(WaitLimitMs(1500), 1500 * c.factor) << c.value;
  }
}

TEST(WaitLimitTest, AVariableThatIsNoFactorOfAtLeastOneIsNotUsed) {
  // What the load gives instead: at least 1, at most 8.
  for (const char* value : {"", "0", "0.5", "-2", "fast", "3x", "1001"}) {
    ScopedScale scale(value);
    const int factor = WaitLoadFactor();
    EXPECT_GE(factor, 1) << value;
    EXPECT_LE(factor, 8) << value;
  }
}

TEST(WaitLimitTest, LimitsStayWithinAnInt) {
  ScopedScale scale("1000");
  // 2147483 times 1000 is 2147483000, just within an int; one more millisecond gives 2147484000,
  // which is cut to INT_MAX.
  EXPECT_EQ(WaitLimitMs(2147483), 2147483000);
  EXPECT_EQ(WaitLimitMs(2147484), 2147483647);
}

TEST(WaitLimitTest, TheTextSaysTheQuietLimitOnlyWhenItGrew) {
  EXPECT_EQ(WaitLimitText(10000, 10000), "10000 ms");
  EXPECT_EQ(WaitLimitText(30000, 10000),
            "30000 ms (10000 ms on a quiet machine, times 3 for the load)");
}

}  // namespace
}  // namespace tarvolen::testing
