#include "util/helper_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wait_limit.h"

namespace tarvolen {
namespace {

using testing::WaitLimitMs;
using testing::WaitLimitText;

// Events the jobs of a test raise and wait for, by name, and the order in
// which they ran.
class Events {
 public:
  void Raise(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    raised_.push_back(event);
    changed_.notify_all();
  }
  // Waits for `event`; a failure names it once the limit has passed.
  void WaitFor(const std::string& event) {
    constexpr int kQuietMs = 10000;
    const int limit = WaitLimitMs(kQuietMs);
    std::unique_lock<std::mutex> lock(mutex_);
    const bool came =
        changed_.wait_for(lock, std::chrono::milliseconds(limit), [&] {
          for (const std::string& raised : raised_) {
            if (raised == event) return true;
          }
          return false;
        });
    EXPECT_TRUE(came) << "waited " << WaitLimitText(limit, kQuietMs) << " for "
                      << event;
  }
  std::vector<std::string> raised() {
    std::lock_guard<std::mutex> lock(mutex_);
    return raised_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> raised_;
};

TEST(HelperPoolTest, WithoutHelpersEachJobRunsWhereItIsAwaited) {
  HelperPool pool(0);
  std::vector<std::thread::id> threads;
  std::vector<size_t> order;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(pool.Add([&, i] {
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
    }),
              i);
  }
  EXPECT_TRUE(order.empty());
  pool.Await(2);
  pool.Await(0);
  pool.Await(0);  // a job awaited again has run once
  pool.Await(1);
  EXPECT_EQ(order, (std::vector<size_t>{2, 0, 1}));
  EXPECT_EQ(threads,
            std::vector<std::thread::id>(3, std::this_thread::get_id()));
}

TEST(HelperPoolTest, JobsFinishInAnyOrderAndAreAwaitedInTheirs) {
  Events events;
  HelperPool pool(2);
  // The first job cannot end before the second has.
  pool.Add([&] {
    events.Raise("0 began");
    events.WaitFor("1 ended");
    events.Raise("0 ended");
  });
  pool.Add([&] {
    events.WaitFor("0 began");
    events.Raise("1 ended");
  });
  pool.Await(0);
  EXPECT_EQ(events.raised(),
            (std::vector<std::string>{"0 began", "1 ended", "0 ended"}));
  pool.Await(1);
}

TEST(HelperPoolTest, AJobNoHelperHasBegunRunsOnTheAwaitingThread) {
  Events events;
  std::thread::id ran_on;
  {
    HelperPool pool(1);
    pool.Add([&] {
      events.Raise("0 began");
      events.WaitFor("1 ran");
    });
    events.WaitFor("0 began");  // the one helper is busy from here on
    const size_t second = pool.Add([&] {
      ran_on = std::this_thread::get_id();
      events.Raise("1 ran");
    });
    pool.Await(second);
    pool.Await(0);
  }
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(HelperPoolTest, JobsNotBegunAreDroppedWithThePool) {
  bool ran = false;
  {
    HelperPool pool(0);
    pool.Add([&] { ran = true; });
  }
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace tarvolen
