#include "util/helper_pool.h"

#include <algorithm>
#include <utility>

namespace tarvolen {

size_t HelpersForCores() {
  const size_t cores = std::thread::hardware_concurrency();
  return std::clamp<size_t>(cores, 1, 8);
}

HelperPool::HelperPool(size_t helpers) : most_helpers_(helpers) {}

HelperPool::~HelperPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  queued_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

size_t HelperPool::Add(std::function<void()> job) {
  size_t number;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    number = jobs_.size();
    jobs_.push_back(Job{std::move(job)});
    if (idle_ == 0 && helpers_.size() < most_helpers_) {
      helpers_.emplace_back([this] { Serve(); });
    }
  }
  queued_.notify_one();
  return number;
}

void HelperPool::Await(size_t number) {
  std::unique_lock<std::mutex> lock(mutex_);
  Job& job = jobs_[number];
  if (job.state == State::kQueued) {
    Run(job, lock);
    return;
  }
  done_.wait(lock, [&] { return job.state == State::kDone; });
}

void HelperPool::Run(Job& job, std::unique_lock<std::mutex>& lock) {
  job.state = State::kRunning;
  std::function<void()> run = std::move(job.run);
  lock.unlock();
  run();
  run = nullptr;  // what the job held goes before it counts as run
  lock.lock();
  job.state = State::kDone;
  done_.notify_all();
}

void HelperPool::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    while (next_ < jobs_.size() && jobs_[next_].state != State::kQueued) {
      ++next_;
    }
    if (closing_) return;
    if (next_ < jobs_.size()) {
      Run(jobs_[next_], lock);
      continue;
    }
    ++idle_;
    queued_.wait(lock);
    --idle_;
  }
}

}  // namespace tarvolen
