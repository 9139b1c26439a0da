#include "util/in_parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tarvolen {
namespace {

TEST(InParallelTest, RunsEveryCallOnceAndReturnsAfterTheLast) {
  for (size_t count : {0, 1, 2, 3, 4, 5, 7, 9, 1000}) {
    std::vector<std::atomic<int>> calls(count);
    InParallel(count, [&](size_t i) { calls[i].fetch_add(1); });
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(calls[i].load(), 1) << "call " << i << " of " << count;
    }
  }
}

// Which threads ran the calls of InParallel(count, ...).
std::set<std::thread::id> ThreadsOf(size_t count) {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  InParallel(count, [&](size_t) {
    std::lock_guard<std::mutex> lock(mutex);
    threads.insert(std::this_thread::get_id());
  });
  return threads;
}

TEST(InParallelTest, SharesTheCallsOutAmongTheCallerAndHelpers) {
  // One call runs where it is asked for.
  EXPECT_EQ(ThreadsOf(1),
            std::set<std::thread::id>{std::this_thread::get_id()});
  // Each thread has a stretch of its own, the caller's among them; helpers
  // are joined only at the end, so no two share an id.
  for (size_t count :
       {size_t{2}, size_t{3}, kParallelWorkers, 5 * kParallelWorkers}) {
    const std::set<std::thread::id> threads = ThreadsOf(count);
    EXPECT_EQ(threads.size(), std::min(count, kParallelWorkers)) << count;
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 1u) << count;
  }
}

}  // namespace
}  // namespace tarvolen
