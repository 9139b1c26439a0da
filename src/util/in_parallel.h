#ifndef TARVOLEN_UTIL_IN_PARALLEL_H_
#define TARVOLEN_UTIL_IN_PARALLEL_H_

#include <cstddef>
#include <functional>

namespace tarvolen {

// The most threads InParallel runs work on, the calling one included.
inline constexpr size_t kParallelWorkers = 4;

// Runs `work(i)` once for every i in [0, count) and returns when every call
// has returned. The calls are shared out in contiguous stretches over up to
// kParallelWorkers threads: the calling one takes the first stretch, short-
// lived helper threads (started here, all joined before it returns) the
// others; a single call, or none, runs on the calling thread alone. `work`
// must be safe to call from several threads at once for different i.
void InParallel(size_t count, const std::function<void(size_t)>& work);

}  // namespace tarvolen

#endif  // TARVOLEN_UTIL_IN_PARALLEL_H_
