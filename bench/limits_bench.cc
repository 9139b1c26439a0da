// Each layer beside its physical limit, in one run:
//   the download checksum against a plain serial loop of the same mixing
//   (its limit is the dependency chain of one step on the next);
//   SecureFile decryption of a file against BF_cfb64_encrypt over 1 KiB
//   blocks with the key set once, and with the key set per block (what
//   must never be done).
// Every figure is bytes per second of payload.

#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/checksum.h"
#include "archive/secure_file.h"
#include "archive/secure_file_writer.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/view.h"
#include "report/log.h"
#include "report/reporter.h"

namespace tarvolen {
namespace {

constexpr size_t kMemoryBytes = 1 << 20;
constexpr size_t kFileBytes = 64 << 20;
constexpr char kKey[] = "data\\pack.bin";

std::vector<unsigned char> Bytes(size_t size) {
  std::vector<unsigned char> bytes(size);
  std::mt19937 random(20081214);
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
  return bytes;
}

void BM_DownloadChecksum(benchmark::State& state) {
  std::vector<unsigned char> bytes = Bytes(kMemoryBytes);
  for (auto _ : state) {
    DownloadChecksum checksum;
    checksum.Update(bytes.data(), bytes.size());
    char header[kChecksumHeaderSize + 1];
    checksum.Header(header);
    benchmark::DoNotOptimize(header);
  }
  state.SetBytesProcessed(state.iterations() * kMemoryBytes);
}
BENCHMARK(BM_DownloadChecksum);

// The same mixing written as one plain loop over three local words.
void BM_ChecksumPlainLoop(benchmark::State& state) {
  std::vector<unsigned char> bytes = Bytes(kMemoryBytes);
  auto sar = [](uint32_t w, int n) {
    return static_cast<uint32_t>(static_cast<int32_t>(w) >> n);
  };
  for (auto _ : state) {
    uint32_t a = 0, b = 0, c = 0;
    for (unsigned char x : bytes) {
      a += 0xE6E7E515u;
      c += x;
      a -= b + c;
      a ^= sar(c, 13);
      b -= c + a;
      b ^= a << 8;
      c -= a + b;
      c ^= sar(b, 13);
      a -= b + c;
      a ^= sar(c, 12);
      b -= c + a;
      b ^= a << 16;
      c -= a + b;
      c ^= sar(b, 5);
      a -= b + c;
      a ^= sar(c, 3);
      b -= c + a;
      b ^= a << 10;
      c -= a + b;
      c ^= sar(b, 15);
    }
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed(state.iterations() * kMemoryBytes);
}
BENCHMARK(BM_ChecksumPlainLoop);

class NullView final : public View {
 public:
  void SetText(int, const char*) override {}
  void SetProgressPosition(int) override {}
  void ShowMessageBox(const char*, const char*) override {}
};

class AbortingHalt final : public Halt {
 public:
  [[noreturn]] void Forever() override { std::abort(); }
};

// An encrypted file of kFileBytes in the temporary folder, for the life of
// the benchmark binary.
const std::string& EncryptedFile() {
  static const std::string path = [] {
    std::string made =
        (std::filesystem::temp_directory_path() /
         ("tarvolen-limits-bench-" + std::to_string(std::random_device()())))
            .string();
    std::unique_ptr<Files> files = NewNativeFiles();
    SecureFileWriter writer(*files, kKey);
    std::vector<unsigned char> bytes = Bytes(kMemoryBytes);
    if (!writer.Open(made.c_str())) std::abort();
    for (size_t done = 0; done < kFileBytes; done += bytes.size()) {
      if (!writer.Write(bytes.data(), bytes.size())) std::abort();
    }
    if (!writer.Finish()) std::abort();
    std::atexit([] { std::remove(EncryptedFile().c_str()); });
    return made;
  }();
  return path;
}

// Opening the file and reading its whole payload in 64 KiB reads (page
// cache), as the archive reader's large entries do.
void BM_SecureFileDecrypt(benchmark::State& state) {
  const std::string& path = EncryptedFile();
  std::unique_ptr<Files> files = NewNativeFiles();
  std::unique_ptr<Process> process = NewNativeProcess();
  NullView view;
  AbortingHalt halt;
  Log log(*files);
  Reporter reporter(log, view, halt, *process);
  std::vector<unsigned char> buffer(64 << 10);
  for (auto _ : state) {
    SecureFile file(*files, reporter, path.c_str(), "rb", kKey);
    while (file.Read(buffer.data(), static_cast<int>(buffer.size())) > 0) {
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_SecureFileDecrypt)->Unit(benchmark::kMillisecond);

// The bare OpenSSL loop over the same payload in memory: one key schedule,
// each 1 KiB block restarted from a zero register.
void BM_OpenSslCfb64KeyOnce(benchmark::State& state) {
  std::vector<unsigned char> bytes = Bytes(kFileBytes);
  BF_KEY key;
  BF_set_key(&key, sizeof(kKey) - 1,
             reinterpret_cast<const unsigned char*>(kKey));
  for (auto _ : state) {
    for (size_t at = 0; at < bytes.size(); at += 1024) {
      unsigned char feedback[8] = {};
      int position = 0;
      BF_cfb64_encrypt(bytes.data() + at, bytes.data() + at, 1024, &key,
                       feedback, &position, BF_DECRYPT);
    }
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_OpenSslCfb64KeyOnce)->Unit(benchmark::kMillisecond);

// The same with the key schedule set up again for every block.
void BM_OpenSslCfb64KeyPerBlock(benchmark::State& state) {
  std::vector<unsigned char> bytes = Bytes(kMemoryBytes * 8);
  for (auto _ : state) {
    for (size_t at = 0; at < bytes.size(); at += 1024) {
      BF_KEY key;
      BF_set_key(&key, sizeof(kKey) - 1,
                 reinterpret_cast<const unsigned char*>(kKey));
      unsigned char feedback[8] = {};
      int position = 0;
      BF_cfb64_encrypt(bytes.data() + at, bytes.data() + at, 1024, &key,
                       feedback, &position, BF_DECRYPT);
    }
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_OpenSslCfb64KeyPerBlock)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvolen

BENCHMARK_MAIN();
