#ifndef TARVOLEN_BENCH_BENCH_DATA_H_
#define TARVOLEN_BENCH_BENCH_DATA_H_

#include <cstddef>
#include <string>

namespace tarvolen {

// `size` bytes of configuration-like text: words and numbers drawn from a
// fixed seed, so every call returns the same bytes. Compresses about as
// well as game data files tend to (3-5x).
std::string WordText(size_t size);

}  // namespace tarvolen

#endif  // TARVOLEN_BENCH_BENCH_DATA_H_
