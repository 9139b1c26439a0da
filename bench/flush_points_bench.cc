// What zlib full-flush points at content-defined places cost in size, and
// how local they keep a change: for each data set, the size of one zlib
// stream at the best level (as pack writes it without --flush-points) and
// with flush points under several rules, and how many compressed bytes a
// one-byte change in the middle of the data touches (the bytes between the
// common start and the common end of the two streams).
//
//   tarvolen_flush_points_bench [FILE...]
//
// Without FILE it takes generated text records and game-like binary data
// (8 MiB each); each FILE (up to 100000000 bytes) is one more data set.

#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "archive/flush_point_deflate.h"
#include "bench_data.h"

namespace tarvolen {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr size_t kGeneratedSize = 8 << 20;

// Configuration-like text (see WordText).
Bytes Text(size_t size) {
  const std::string text = WordText(size);
  return Bytes(text.begin(), text.end());
}

// Game-like binary data: meshes (float positions on a smooth surface with
// noise, 16-bit indices), small records, and stretches of raw samples.
Bytes GameBinary(size_t size) {
  std::mt19937 random(11);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  Bytes data;
  auto put = [&](const void* p, size_t n) {
    const unsigned char* bytes = static_cast<const unsigned char*>(p);
    data.insert(data.end(), bytes, bytes + n);
  };
  while (data.size() < size) {
    switch (random() % 3) {
      case 0:
        for (int i = 0; i < 2000; ++i) {
          float vertex[3] = {i * 0.01f, (i % 50) * 0.02f + noise(random),
                             0.5f + noise(random)};
          put(vertex, sizeof(vertex));
          uint16_t index = static_cast<uint16_t>(i + random() % 3);
          put(&index, sizeof(index));
        }
        break;
      case 1:
        for (int i = 0; i < 500; ++i) {
          uint32_t record[4] = {static_cast<uint32_t>(random() % 1000), 100,
                                static_cast<uint32_t>(random() % 16), 0};
          put(record, sizeof(record));
        }
        break;
      default:
        for (int i = 0; i < 8000; ++i) {
          int16_t sample = static_cast<int16_t>(
              8000 * std::sin(i * 0.05) + static_cast<int>(random() % 512));
          put(&sample, sizeof(sample));
        }
        break;
    }
  }
  data.resize(size);
  return data;
}

struct Variant {
  const char* name;
  bool flush_points;
  FlushPointRule rule;
};

bool Compress(const Variant& variant, const Bytes& input, Bytes* out) {
  if (variant.flush_points) {
    return DeflateWithFlushPoints(input.data(), input.size(),
                                  Z_BEST_COMPRESSION, out, variant.rule);
  }
  uLongf length = compressBound(static_cast<uLong>(input.size()));
  out->resize(length);
  if (compress2(out->data(), &length, input.data(),
                static_cast<uLong>(input.size()), Z_BEST_COMPRESSION) != Z_OK) {
    return false;
  }
  out->resize(length);
  return true;
}

// The compressed bytes of `after` outside the common start and end; the
// stream's last 4 bytes, the Adler-32 of all the data, always differ and
// are counted.
size_t Touched(const Bytes& before, const Bytes& after) {
  constexpr size_t kCheck = 4;
  size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() &&
         before[prefix] == after[prefix]) {
    ++prefix;
  }
  size_t suffix = kCheck;
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix] ==
             after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  return after.size() - prefix - (suffix - kCheck);
}

void Measure(const char* name, const Bytes& data) {
  Variant variants[] = {
      {"zlib -9 (pack)", false, {}},
      {"flush 2^13, no dictionary", true, {13, 2 << 10, 32 << 10, 0}},
      {"flush 2^14, no dictionary", true, {14, 4 << 10, 64 << 10, 0}},
      {"flush 2^16, no dictionary", true, {16, 16 << 10, 256 << 10, 0}},
      {"flush 2^13 + 32 KiB dictionary", true, {13, 2 << 10, 32 << 10, 32768}},
      {"flush 2^14 + 32 KiB dictionary (--flush-points)", true, {}},
      {"flush 2^16 + 32 KiB dictionary",
       true,
       {16, 16 << 10, 256 << 10, 32768}},
  };
  Bytes changed = data;
  changed[data.size() / 2] ^= 0x01;
  std::printf("\n%s: %zu bytes\n", name, data.size());
  std::printf("  %-50s %12s %8s %12s %8s\n", "stream", "bytes", "cost",
              "touched", "seconds");
  size_t classic = 0;
  for (const Variant& variant : variants) {
    Bytes before, after;
    const auto start = std::chrono::steady_clock::now();
    if (!Compress(variant, data, &before)) {
      std::printf("  %s: failed\n", variant.name);
      continue;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    Compress(variant, changed, &after);
    if (classic == 0) classic = before.size();
    const double cost =
        100.0 *
        (static_cast<double>(before.size()) - static_cast<double>(classic)) /
        static_cast<double>(classic);
    std::printf("  %-50s %12zu %7.2f%% %12zu %8.2f\n", variant.name,
                before.size(), cost, Touched(before, after), seconds);
  }
}

}  // namespace
}  // namespace tarvolen

int main(int argc, char** argv) {
  using namespace tarvolen;
  if (argc == 1) {
    Measure("generated text", Text(kGeneratedSize));
    Measure("generated game-like binary", GameBinary(kGeneratedSize));
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(file)),
               std::istreambuf_iterator<char>());
    if (!file.eof() && file.fail()) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    if (data.size() < 2 || data.size() > 100000000) {
      std::fprintf(stderr, "%s: 2 to 100000000 bytes wanted\n", argv[i]);
      return 1;
    }
    Measure(argv[i], data);
  }
  return 0;
}
