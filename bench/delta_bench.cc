// The CPU cost of finding an archive's blocks in older data, in MB/s of
// the data scanned: the rolling checksum and the strong hash of 1 KiB
// blocks alone, the matcher over plaintext that shares nothing with the
// index (every window looked up, none confirmed), over the same plaintext
// (every block confirmed by its strong hash) and over it moved by a few
// bytes (as after an entry near the front changed size), and the whole scan
// of an encrypted file (decryption included) beside the bare Blowfish
// CFB-64 loop over the same bytes.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_name.h"
#include "archive/payload_cipher.h"
#include "archive/secure_file_writer.h"
#include "delta/block_index.h"
#include "delta/block_matcher.h"
#include "delta/rolling_checksum.h"
#include "platform/files.h"

namespace tarvolen {
namespace {

namespace fs = std::filesystem;

constexpr char kUpdateName[] = "data\\bench.bin";
constexpr size_t kIndexedSize = 64 << 20;  // the new archive's payload
constexpr size_t kScanSize = 64 << 20;     // the old data scanned

using Bytes = std::vector<unsigned char>;

Bytes Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
  return bytes;
}

BlockIndex IndexOf(const Bytes& payload) {
  BlockIndex index;
  index.archive_size =
      kChecksumHeaderSize + static_cast<int64_t>(payload.size());
  index.checksum_header.assign(kChecksumHeaderSize, '0');
  for (size_t at = 0; at < payload.size(); at += kPayloadBlockSize) {
    const size_t size =
        std::min<size_t>(kPayloadBlockSize, payload.size() - at);
    index.blocks.push_back(ComputeBlockSums(payload.data() + at, size));
  }
  return index;
}

// `bytes` behind `shift` new bytes, as long as before.
Bytes Shifted(const Bytes& bytes, size_t shift) {
  Bytes shifted = Noise(shift, 3);
  shifted.insert(shifted.end(), bytes.begin(), bytes.end() - shift);
  return shifted;
}

struct Fixture {
  Bytes indexed = Noise(kIndexedSize, 1);
  Bytes shifted = Shifted(indexed, 7);
  Bytes unrelated = Noise(kScanSize, 2);
  BlockIndex index = IndexOf(indexed);
  std::unique_ptr<Files> files = NewNativeFiles();
  std::string encrypted_path;
};
Fixture* fixture = nullptr;

void BM_RollingChecksum(benchmark::State& state) {
  const Bytes& data = fixture->unrelated;
  for (auto _ : state) {
    RollingChecksum sum;
    sum.Reset(data.data(), kPayloadBlockSize);
    uint32_t mix = 0;
    for (size_t at = 0; at + kPayloadBlockSize < data.size(); ++at) {
      sum.Roll(data[at], data[at + kPayloadBlockSize]);
      mix ^= sum.value();
    }
    benchmark::DoNotOptimize(mix);
  }
  state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_RollingChecksum)->Unit(benchmark::kMillisecond);

// The strong hash of every 1 KiB block of the data, on 1 to 8 threads at
// once (as the launcher's patch workers do).
void BM_StrongHash1KiB(benchmark::State& state) {
  const Bytes& data = fixture->unrelated;
  constexpr size_t kBlocks = 4096;  // 4 MiB per iteration
  for (auto _ : state) {
    for (size_t k = 0; k < kBlocks; ++k) {
      benchmark::DoNotOptimize(ComputeStrongHash(
          data.data() + k * kPayloadBlockSize, kPayloadBlockSize));
    }
  }
  state.SetBytesProcessed(state.iterations() * kBlocks * kPayloadBlockSize);
}
BENCHMARK(BM_StrongHash1KiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ThreadRange(1, 8);

void Scan(benchmark::State& state, const Bytes& data) {
  size_t found = 0;
  for (auto _ : state) {
    BlockMatcher matcher(fixture->index);
    matcher.BeginSource(0);
    for (size_t at = 0; at < data.size(); at += 64 << 10) {
      matcher.Feed(data.data() + at,
                   std::min<size_t>(64 << 10, data.size() - at));
    }
    matcher.EndSource();
    found = matcher.found_blocks();
  }
  state.counters["found"] = static_cast<double>(found);
  state.SetBytesProcessed(state.iterations() * data.size());
}

void BM_MatcherUnrelatedData(benchmark::State& state) {
  Scan(state, fixture->unrelated);
}
BENCHMARK(BM_MatcherUnrelatedData)->Unit(benchmark::kMillisecond);

void BM_MatcherSameData(benchmark::State& state) {
  Scan(state, fixture->indexed);
}
BENCHMARK(BM_MatcherSameData)->Unit(benchmark::kMillisecond);

// The indexed plaintext behind 7 new bytes: every block found, none at its
// own place.
void BM_MatcherShiftedData(benchmark::State& state) {
  Scan(state, fixture->shifted);
}
BENCHMARK(BM_MatcherShiftedData)->Unit(benchmark::kMillisecond);

// Decrypting the old archive file and matching its plaintext (page cache).
void BM_ScanArchivePayload(benchmark::State& state) {
  size_t found = 0;
  for (auto _ : state) {
    BlockMatcher matcher(fixture->index);
    if (!ScanArchivePayload(*fixture->files, fixture->encrypted_path.c_str(),
                            kUpdateName, 0, &matcher)) {
      state.SkipWithError("cannot read the fixture");
      return;
    }
    found = matcher.found_blocks();
  }
  state.counters["found"] = static_cast<double>(found);
  state.SetBytesProcessed(state.iterations() * kScanSize);
}
BENCHMARK(BM_ScanArchivePayload)->Unit(benchmark::kMillisecond);

// The bare decryption loop over the same number of bytes, in memory.
void BM_BlowfishCfb64Loop(benchmark::State& state) {
  Bytes data = fixture->unrelated;
  PayloadCipher cipher(ArchiveKey(kUpdateName).c_str());
  for (auto _ : state) {
    for (size_t at = 0; at < data.size(); at += kPayloadBlockSize) {
      cipher.DecryptBlock(data.data() + at, kPayloadBlockSize);
    }
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_BlowfishCfb64Loop)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvolen

int main(int argc, char** argv) {
  using namespace tarvolen;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::random_device random;
  const fs::path folder = fs::temp_directory_path() /
                          ("tarvolen-delta-bench-" + std::to_string(random()));
  fs::create_directory(folder);
  Fixture bench;
  fixture = &bench;
  // The old archive: a quarter of the new payload, then unrelated bytes.
  bench.encrypted_path = (folder / "old.qar").string();
  Bytes old_payload(bench.indexed.begin(),
                    bench.indexed.begin() + kScanSize / 4);
  old_payload.insert(old_payload.end(), bench.unrelated.begin(),
                     bench.unrelated.begin() + (kScanSize - kScanSize / 4));
  SecureFileWriter writer(*bench.files, ArchiveKey(kUpdateName).c_str());
  int result = 0;
  if (writer.Open(bench.encrypted_path.c_str()) &&
      writer.Write(old_payload.data(), old_payload.size()) && writer.Finish()) {
    benchmark::RunSpecifiedBenchmarks();
  } else {
    std::fputs("benchmark: cannot write the fixture file\n", stderr);
    result = 1;
  }
  benchmark::Shutdown();
  std::error_code error;
  fs::remove_all(folder, error);
  return result;
}
