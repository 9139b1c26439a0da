/*
 * Exercises adding, removing and clearing on a list held by the fixture, with a fake world
 * supplying the reporter that AddUpdate takes. Names turns the used slots into a vector, so order
 * and count are compared together. Slots past the count do not show there, so one test reads such
 * a slot directly.
 */
#include "commands/update_list.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fakes.h"

namespace tarvolen {
namespace {

using testing::FakeWorld;
using testing::ScopedTempDir;
using testing::WorkerHalted;

std::vector<std::string> Names(const UpdateList& list) {
  return std::vector<std::string>(list.names, list.names + list.count);
}

class UpdateListTest : public ::testing::Test {
 protected:
  void Fill(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      AddUpdate(world_.reporter, list_, name);
    }
  }

  ScopedTempDir dir_;
  FakeWorld world_;
  UpdateList list_;
};

TEST_F(UpdateListTest, RemovalMovesTheLastNameIntoTheGap) {
  struct Case {
    std::vector<std::string> before;
    std::string remove;
    bool removed;
    std::vector<std::string> after;
  } cases[] = {
      {{"a", "b", "c"}, "a", true, {"c", "b"}},
      {{"a", "b", "c"}, "b", true, {"a", "c"}},
      {{"a", "b", "c"}, "c", true, {"a", "b"}},
      {{"a"}, "a", true, {}},
      {{"a", "b", "a"}, "a", true, {"a", "b"}},
      {{"patch1"}, "Patch1", false, {"patch1"}},
      {{}, "a", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remove);
    // The fixture's list lives through the whole table, so each row has to drop the names of the
    // row before.
    ClearUpdates(list_);
    Fill(c.before);
    EXPECT_EQ(RemoveUpdate(list_, c.remove), c.removed);
    EXPECT_EQ(Names(list_), c.after);
  }
}

TEST_F(UpdateListTest, TwentyFirstNameIsFatalAndLeavesTheList) {
  std::vector<std::string> twenty;
  for (int i = 0; i < UpdateList::kCapacity; ++i) {
    twenty.push_back(std::string("u").append(std::to_string(i)));
  }
  Fill(twenty);
  // In the fake world the fatal stop surfaces as an exception, thrown before the store, so the
  // list still holds its 20 names.
  EXPECT_THROW(AddUpdate(world_.reporter, list_, "one-more"), WorkerHalted);
  EXPECT_EQ(Names(list_), twenty);
  EXPECT_EQ(world_.MainLog(), "\nFatal: Too many lines in config file\n");
  EXPECT_EQ(world_.view.Text(kControlStatus),
            "Fatal: Too many lines in config file");
}

TEST_F(UpdateListTest, ClearStartsAgainAtTheFirstSlot) {
  Fill({"a", "b"});
  ClearUpdates(list_);
  EXPECT_EQ(list_.count, 0);
  // Slot 1 lies past the count; its text must be gone as well.
  EXPECT_EQ(list_.names[1], "");
  Fill({"c"});
  EXPECT_EQ(Names(list_), std::vector<std::string>{"c"});
}

}  // namespace
}  // namespace tarvolen
