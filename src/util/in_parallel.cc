#include "util/in_parallel.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace tarvolen {

void InParallel(size_t count, const std::function<void(size_t)>& work) {
  const size_t threads = std::min(kParallelWorkers, count);
  if (threads <= 1) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::vector<std::thread> helpers;
  const size_t share = (count + threads - 1) / threads;
  for (size_t t = 1; t < threads; ++t) {
    helpers.emplace_back([&, t] {
      for (size_t i = t * share; i < std::min(count, (t + 1) * share); ++i) {
        work(i);
      }
    });
  }
  for (size_t i = 0; i < std::min(count, share); ++i) work(i);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace tarvolen
