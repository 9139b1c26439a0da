/*
 * Tests what the reporter functions send to the log and the view, and how the two fatal ones end.
 * Every test calls them on the Reporter of a FakeWorld, then compares the recorded control texts,
 * boxes and progress, or the whole main log. The fakes for halting and exiting throw, so control
 * comes back to the test before the abort that follows those calls.
 */
#include "report/reporter.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/fakes.h"

namespace tarvolen {
namespace {

using testing::FakeWorld;
using testing::ProcessExited;
using testing::ScopedTempDir;
using testing::WorkerHalted;

class ReporterTest : public ::testing::Test {
 protected:
  // Declared before world_, so the folder is set up first and removed after the world is gone.
  ScopedTempDir dir_;
  FakeWorld world_;
};

TEST_F(ReporterTest, FiveProblemsShowTheLastFourOldestFirst) {
  for (int i = 1; i <= 5; ++i) ReportProblem(world_.reporter, "problem %d", i);
  EXPECT_EQ(world_.view.Text(kControlProblemLabel), "Problems Detected:");
  for (int line = 0; line < 4; ++line) {
    EXPECT_EQ(world_.view.Text(kControlProblem1 + line),
              "problem " + std::to_string(line + 2));
  }
  EXPECT_EQ(world_.MainLog(),
            "problem 1\nproblem 2\nproblem 3\nproblem 4\nproblem 5\n");
}

TEST_F(ReporterTest, AProblemTextIsLoggedTenTimesInARowThenOnceAsARepeat) {
  // Runs of the same text, a status line before each problem.
  const struct {
    // The first run gives ten texts, one repeat line and two silent problems. The single "other"
    // ends that row, so the third run is again logged ten times before its repeat line. The last
    // run stops at the limit and gets no repeat line; its text merely begins like the one before,
    // which does not make it a repeat.
    const char* text;
    int times;
  } runs[] = {{"Warning: down", 13},
              {"Warning: other", 1},
              {"Warning: down", 11},
              {"Warning: down again", 10}};
  std::string expected;
  for (const auto& run : runs) {
    for (int i = 1; i <= run.times; ++i) {
      // A status between the problems must not break the row, and is itself logged every time.
      SetStatus(world_.reporter, "Trying");
      ReportProblem(world_.reporter, "%s", run.text);
      expected += "Trying\n";
      if (i <= 10) expected += std::string(run.text) + "\n";
      if (i == 11) {
        expected +=
            "Warning: The problem above repeats; further repeats are not "
            "logged\n";
      }
    }
  }
  EXPECT_EQ(world_.MainLog(), expected);
  // The window took every problem, logged or not: its fourth line showed
  // "Warning: down" for the fourth to the 13th problem of the first run and
  // for every problem of the third.
  int drawn = 0;
  for (const std::string& event : world_.view.events) {
    // Compares the whole event, so "Warning: down again" is not counted.
    if (event == "1011=Warning: down") ++drawn;
  }
  EXPECT_EQ(drawn, 10 + 11);
  EXPECT_EQ(world_.view.Text(kControlProblem1 + 3), "Warning: down again");
}

TEST_F(ReporterTest, RedrawSkipsSlotsNotYetFilled) {
  ReportProblem(world_.reporter, "%s", "");
  ReportProblem(world_.reporter, "second");
  // An empty text still fills its slot: the second problem goes to line 2.
  EXPECT_EQ(world_.view.Text(kControlProblem1), "");
  EXPECT_EQ(world_.view.Text(kControlProblem1 + 1), "second");
  // The third line was never set, not even to an empty text.
  EXPECT_EQ(world_.view.texts.count(kControlProblem1 + 2), 0u);
}

TEST_F(ReporterTest, ProgressIsClamped) {
  struct Case {
    int percent;
    int shown;
  } cases[] = {{-5, 0}, {0, 0}, {42, 42}, {100, 100}, {250, 100}};
  // Covers both ends of the range, a value inside it and one beyond each end.
  for (const Case& c : cases) {
    SetProgress(world_.reporter, c.percent);
    EXPECT_EQ(world_.view.progress, c.shown) << c.percent;
  }
}

TEST_F(ReporterTest, StatusIsLoggedWithLineEndAndShown) {
  SetStatus(world_.reporter, "Downloading %s from %s", "patch", "host");
  EXPECT_EQ(world_.view.Text(kControlStatus), "Downloading patch from host");
  EXPECT_EQ(world_.MainLog(), "Downloading patch from host\n");
}

TEST_F(ReporterTest, LongReportTextsAreCutAt1023) {
  std::string long_text(3000, 'x');
  SetStatus(world_.reporter, "%s", long_text.c_str());
  EXPECT_EQ(world_.view.Text(kControlStatus), std::string(1023, 'x'));
  ReportProblem(world_.reporter, "%s", long_text.c_str());
  EXPECT_EQ(world_.view.Text(kControlProblem1), std::string(1023, 'x'));
}

TEST_F(ReporterTest, FatalStopLogsOnceBetweenLineEndsAndHalts) {
  SetStatus(world_.reporter, "before");
  // EXPECT_THROW catches what the fake halt throws; everything checked below was done before the
  // halt.
  EXPECT_THROW(FatalStop(world_.reporter, "Fatal: %s", "broken"), WorkerHalted);
  // The empty line comes from the line end that FatalStop writes ahead of its text. The text
  // appears once, since adding it to the problem list does not log it.
  EXPECT_EQ(world_.MainLog(), "before\n\nFatal: broken\n");
  EXPECT_EQ(world_.view.Text(kControlStatus), "Fatal: broken");
  EXPECT_EQ(world_.view.Text(kControlProblem1), "Fatal: broken");
  EXPECT_EQ(world_.view.Text(kControlProblemLabel), "Problems Detected:");
  EXPECT_EQ(world_.view.progress, 100);
}

TEST_F(ReporterTest, NoticeTextIsNeverAFormat) {
  // Used as a format, this text would make "%s" and "%n" read arguments that were not passed.
  ShowNotice(world_.reporter, "100%d sure %s %n");
  ASSERT_EQ(world_.view.boxes.size(), 1u);
  EXPECT_EQ(world_.view.boxes[0].caption, "Notice");
  EXPECT_EQ(world_.view.boxes[0].text, "100%d sure %s %n");
  EXPECT_EQ(world_.MainLog(), "100%d sure %s %n");
}

TEST_F(ReporterTest, NoticeIsCutTo900Characters) {
  std::string text(1000, 'n');
  ShowNotice(world_.reporter, text.c_str());
  EXPECT_EQ(world_.view.boxes.at(0).text, std::string(900, 'n'));
  // Unlike a status, a notice is logged without a line end.
  EXPECT_EQ(world_.MainLog(), std::string(900, 'n'));
}

TEST_F(ReporterTest, FatalNoticeShowsThenExitsNormallyWithCodeOne) {
  // A try block instead of EXPECT_THROW, because the fields of the exception are checked too.
  try {
    FatalNotice(world_.reporter, "Server closed");
    FAIL() << "FatalNotice returned";
  } catch (const ProcessExited& exit) {
    EXPECT_EQ(exit.code, 1);
    EXPECT_FALSE(exit.at_once);
  }
  ASSERT_EQ(world_.view.boxes.size(), 1u);
  EXPECT_EQ(world_.view.boxes[0].text, "Server closed");
}

}  // namespace
}  // namespace tarvolen
