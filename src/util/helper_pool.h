#ifndef TARVOLEN_UTIL_HELPER_POOL_H_
#define TARVOLEN_UTIL_HELPER_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvolen {

// The helpers a pool of work that keeps every core busy takes: one per
// core the system reports, at least 1 and at most 8.
size_t HelpersForCores();

// Runs jobs on short-lived helper threads while the thread that owns the
// pool goes on, and lets the owner await each job by the number Add gave
// it, in whatever order it likes. Helpers are started as jobs come, at
// most `helpers` of them, and all joined before the pool is gone; jobs
// begin in the order they were added. A job no helper has begun by the
// time it is awaited runs on the awaiting thread instead, so an owner
// never idles while its own next job waits in the queue. Jobs must not
// throw, and must leave alone whatever the owner touches until they are
// awaited. Owner thread only (every call, and the destruction).
class HelperPool {
 public:
  explicit HelperPool(size_t helpers);
  HelperPool(const HelperPool&) = delete;
  HelperPool& operator=(const HelperPool&) = delete;
  // Jobs not begun are dropped (never run); those running are waited for.
  ~HelperPool();

  // Queues `job`; returns its number: 0 for the first, then 1, 2, ...
  size_t Add(std::function<void()> job);

  // Returns once job `number` (one Add returned) has run.
  void Await(size_t number);

 private:
  enum class State { kQueued, kRunning, kDone };
  struct Job {
    std::function<void()> run;
    State state = State::kQueued;
  };

  // A helper thread's loop: the oldest queued job, until the pool goes.
  void Serve();
  // Runs `job`, taken as running under `lock`, with the lock released.
  void Run(Job& job, std::unique_lock<std::mutex>& lock);

  const size_t most_helpers_;
  std::mutex mutex_;
  std::condition_variable queued_;  // a job was added, or the pool goes
  std::condition_variable done_;    // a job has run
  std::deque<Job> jobs_;            // by number; a deque keeps references
  size_t next_ = 0;                 // no job before it is queued
  size_t idle_ = 0;                 // helpers waiting for a job
  bool closing_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace tarvolen

#endif  // TARVOLEN_UTIL_HELPER_POOL_H_
