// Throughput of the archive layers in MB/s: the download checksum, SHA-0,
// the payload cipher, reading an encrypted file, and reading an archive with
// its entries unpacked; OpenSSL's own Blowfish CFB-64 for comparison.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>

#include "archive/archive_reader.h"
#include "archive/archive_writer.h"
#include "archive/checksum.h"
#include "archive/payload_cipher.h"
#include "archive/secure_file.h"
#include "archive/secure_file_writer.h"
#include "archive/sha0.h"
#include "archive/xxh64.h"
#include "bench_data.h"
#include "delta/block_index.h"
#include "delta/block_matcher.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/view.h"
#include "report/log.h"
#include "report/reporter.h"

namespace tarvolen {
namespace {

namespace fs = std::filesystem;

constexpr char kUpdateName[] = "data\\bench.bin";
constexpr size_t kBufferSize = 1 << 20;
constexpr size_t kFileSize = 32 << 20;
constexpr size_t kEntrySize = 1 << 20;

std::string Noise(size_t size) {
  std::mt19937 random(42);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

class NullView final : public View {
 public:
  void SetText(int, const char*) override {}
  void SetProgressPosition(int) override {}
  void ShowMessageBox(const char*, const char*) override {}
};

class AbortingHalt final : public Halt {
 public:
  [[noreturn]] void Forever() override {
    std::fputs("benchmark: fatal stop\n", stderr);
    std::abort();
  }
};

// What the benchmarks share: files in a temporary folder and a reporter
// that logs nothing.
struct Bench {
  Bench()
      : files(NewNativeFiles()),
        log(*files),
        process(NewNativeProcess()),
        reporter(log, view, halt, *process) {}

  std::unique_ptr<Files> files;
  Log log;
  NullView view;
  AbortingHalt halt;
  std::unique_ptr<Process> process;
  Reporter reporter;
  std::string encrypted_path;
  std::string zlib_archive_path;
  std::string bzip_archive_path;
  size_t archive_unpacked = 0;
};

Bench* bench = nullptr;  // set up once in main before the benchmarks run

// How a reader treats each entry's stored bytes.
enum class Stored { kUnpacked, kHashedAndUnpacked, kHashedOnly };

// Discards the entries: measures reading, decrypting and unpacking only;
// with kHashedAndUnpacked the stored bytes are hashed first, as an
// incremental extraction does, and with kHashedOnly they are hashed and not
// unpacked, as for an entry a changed archive leaves as it was.
class NullReader final : public ArchiveReader {
 public:
  NullReader(Files& files, Reporter& reporter, const char* path,
             const char* update_name, Stored stored = Stored::kUnpacked)
      : ArchiveReader(files, reporter, path, update_name), stored_(stored) {}
  void BeginEntry(const char*) override {}
  void WriteEntry(const unsigned char* bytes, int) override {
    benchmark::DoNotOptimize(bytes);
  }
  void EndEntry() override {}
  bool WantsEntryData(const unsigned char* bytes, int count) override {
    if (stored_ == Stored::kUnpacked) return true;
    benchmark::DoNotOptimize(Xxh64(bytes, static_cast<size_t>(count)));
    return stored_ == Stored::kHashedAndUnpacked;
  }
  // As an extractor's filter guesses ahead: what it keeps is not unpacked.
  bool UnpackAhead(const char*, const unsigned char*, int) override {
    return stored_ != Stored::kHashedOnly;
  }

 private:
  const Stored stored_;
};

void BM_DownloadChecksum(benchmark::State& state) {
  const std::string data = Noise(kBufferSize);
  for (auto _ : state) {
    DownloadChecksum checksum;
    checksum.Update(data.data(), data.size());
    char header[kChecksumHeaderSize + 1];
    checksum.Header(header);
    benchmark::DoNotOptimize(header);
  }
  state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_DownloadChecksum);

void BM_Sha0(benchmark::State& state) {
  const std::string data = Noise(kBufferSize);
  for (auto _ : state) {
    uint8_t digest[kSha0DigestSize];
    Sha0Digest(data.data(), data.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_Sha0);

void BM_Xxh64(benchmark::State& state) {
  const std::string data = Noise(kBufferSize);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Xxh64(data.data(), data.size()));
  }
  state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_Xxh64);

// The payload cipher over 1 MiB, `apply` called on the whole buffer per
// iteration.
template <typename Apply>
void CipherLoop(benchmark::State& state, Apply apply) {
  std::string data = Noise(kBufferSize);
  const PayloadCipher cipher(kUpdateName);
  unsigned char* bytes = reinterpret_cast<unsigned char*>(data.data());
  for (auto _ : state) {
    apply(cipher, bytes, data.size());
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * data.size());
}

void BM_PayloadCipherDecrypt(benchmark::State& state) {
  CipherLoop(state, [](const PayloadCipher& cipher, unsigned char* bytes,
                       size_t size) {
    for (size_t at = 0; at < size; at += kPayloadBlockSize) {
      cipher.DecryptBlock(bytes + at, kPayloadBlockSize);
    }
  });
}
BENCHMARK(BM_PayloadCipherDecrypt);

// Encrypting one block at a time, as the archive writer does: each 8-byte
// group waits for the one before.
void BM_PayloadCipherEncryptBlock(benchmark::State& state) {
  CipherLoop(state, [](const PayloadCipher& cipher, unsigned char* bytes,
                       size_t size) {
    for (size_t at = 0; at < size; at += kPayloadBlockSize) {
      cipher.EncryptBlock(bytes + at, kPayloadBlockSize);
    }
  });
}
BENCHMARK(BM_PayloadCipherEncryptBlock);

// Encrypting a run of blocks at once, several side by side.
void BM_PayloadCipherEncryptBlocks(benchmark::State& state) {
  CipherLoop(state, [](const PayloadCipher& cipher, unsigned char* bytes,
                       size_t size) { cipher.EncryptBlocks(bytes, size); });
}
BENCHMARK(BM_PayloadCipherEncryptBlocks);

// OpenSSL's Blowfish CFB-64 as a plain loop over 1 KiB blocks, key set once.
void BM_OpenSslBlowfishCfb64(benchmark::State& state) {
  std::string data = Noise(kBufferSize);
  BF_KEY key;
  BF_set_key(&key, sizeof(kUpdateName) - 1,
             reinterpret_cast<const unsigned char*>(kUpdateName));
  unsigned char* bytes = reinterpret_cast<unsigned char*>(data.data());
  for (auto _ : state) {
    for (size_t at = 0; at < data.size(); at += 1024) {
      unsigned char iv[8] = {};
      int num = 0;
      BF_cfb64_encrypt(bytes + at, bytes + at, 1024, &key, iv, &num,
                       BF_DECRYPT);
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_OpenSslBlowfishCfb64);

// The index of `plain` as the publisher makes it: one entry per 1 KiB.
BlockIndex IndexOf(const std::string& plain) {
  BlockIndex index;
  index.archive_size = static_cast<int64_t>(plain.size()) + kChecksumHeaderSize;
  index.checksum_header = std::string(kChecksumHeaderSize, '0');
  const unsigned char* bytes =
      reinterpret_cast<const unsigned char*>(plain.data());
  for (size_t at = 0; at < plain.size(); at += kPayloadBlockSize) {
    index.blocks.push_back(ComputeBlockSums(bytes + at, kPayloadBlockSize));
  }
  return index;
}

// What a launcher does to the old archive when it patches: decrypting each
// block and feeding it to the matcher, here for the index of other bytes
// (nothing matches: the rolling checksum moves over every byte), of the
// same bytes shifted by one byte (everything matches, each block confirmed
// with its strong hash), to be read beside BM_PayloadCipherDecrypt.
void ScanOldPayload(benchmark::State& state, const BlockIndex& index,
                    const std::string& encrypted) {
  PayloadCipher cipher(kUpdateName);
  std::string work = encrypted;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(work.data());
  for (auto _ : state) {
    work = encrypted;
    BlockMatcher matcher(index);
    matcher.BeginSource(0);
    for (size_t at = 0; at < work.size(); at += kPayloadBlockSize) {
      cipher.DecryptBlock(bytes + at, kPayloadBlockSize);
      matcher.Feed(bytes + at, kPayloadBlockSize);
    }
    matcher.EndSource();
    benchmark::DoNotOptimize(matcher.found_blocks());
  }
  state.SetBytesProcessed(state.iterations() * work.size());
}

std::string Encrypted(std::string plain) {
  PayloadCipher cipher(kUpdateName);
  unsigned char* bytes = reinterpret_cast<unsigned char*>(plain.data());
  for (size_t at = 0; at < plain.size(); at += kPayloadBlockSize) {
    cipher.EncryptBlock(bytes + at, kPayloadBlockSize);
  }
  return plain;
}

void BM_PatchScanNothingMatches(benchmark::State& state) {
  const std::string old_plain = Noise(kFileSize);
  std::string other = old_plain;
  for (char& c : other) c = static_cast<char>(c ^ 0x5a);
  const BlockIndex index = IndexOf(other);
  ScanOldPayload(state, index, Encrypted(old_plain));
}
BENCHMARK(BM_PatchScanNothingMatches);

void BM_PatchScanEverythingMatchesShifted(benchmark::State& state) {
  const std::string old_plain = Noise(kFileSize);
  // The new payload: one byte in front, everything else moved by it.
  // GCC 12 takes this concatenation for an overlapping copy inside
  // libstdc++ (-Wrestrict): a false alarm of that compiler.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  const BlockIndex index = IndexOf("x" + old_plain.substr(0, kFileSize - 1));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  ScanOldPayload(state, index, Encrypted(old_plain));
}
BENCHMARK(BM_PatchScanEverythingMatchesShifted);

// Opening an encrypted file and reading its payload in 64 KiB pieces (from
// the page cache).
void BM_SecureFileRead(benchmark::State& state) {
  std::vector<char> buffer(64 << 10);
  for (auto _ : state) {
    SecureFile file(*bench->files, bench->reporter,
                    bench->encrypted_path.c_str(), "rb", kUpdateName);
    while (file.Read(buffer.data(), static_cast<int>(buffer.size())) > 0) {
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_SecureFileRead)->Unit(benchmark::kMillisecond);

// Reading a whole archive of 1 MiB entries: decryption plus unpacking (on
// the reader's helpers, one per core), counted in unpacked bytes.
void ExtractArchiveBench(benchmark::State& state, const std::string& path,
                         Stored stored = Stored::kUnpacked) {
  for (auto _ : state) {
    NullReader reader(*bench->files, bench->reporter, path.c_str(), kUpdateName,
                      stored);
    if (reader.ExtractArchive() != nullptr) {
      state.SkipWithError("archive did not read back");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * bench->archive_unpacked);
}

void BM_ExtractZlib(benchmark::State& state) {
  ExtractArchiveBench(state, bench->zlib_archive_path);
}
BENCHMARK(BM_ExtractZlib)->Unit(benchmark::kMillisecond);

void BM_ExtractZlibHashed(benchmark::State& state) {
  ExtractArchiveBench(state, bench->zlib_archive_path,
                      Stored::kHashedAndUnpacked);
}
BENCHMARK(BM_ExtractZlibHashed)->Unit(benchmark::kMillisecond);

void BM_ExtractZlibHashedOnly(benchmark::State& state) {
  ExtractArchiveBench(state, bench->zlib_archive_path, Stored::kHashedOnly);
}
BENCHMARK(BM_ExtractZlibHashedOnly)->Unit(benchmark::kMillisecond);

void BM_ExtractBzip(benchmark::State& state) {
  ExtractArchiveBench(state, bench->bzip_archive_path);
}
BENCHMARK(BM_ExtractBzip)->Unit(benchmark::kMillisecond);

bool MakeFixtures(Bench& bench, const fs::path& folder) {
  bench.encrypted_path = (folder / "encrypted.bin").string();
  SecureFileWriter writer(*bench.files, kUpdateName);
  const std::string noise = Noise(kFileSize);
  if (!writer.Open(bench.encrypted_path.c_str()) ||
      !writer.Write(noise.data(), noise.size()) || !writer.Finish()) {
    return false;
  }
  const std::string text = WordText(kEntrySize);
  std::vector<ArchiveEntry> zlib_entries, bzip_entries;
  for (int i = 0; i < 16; ++i) {
    std::string name = "data/file" + std::to_string(i);
    zlib_entries.push_back({name, text, EntryMethod::kZlib});
    bzip_entries.push_back({name, text, EntryMethod::kBzip});
  }
  bench.archive_unpacked = 16 * kEntrySize;
  bench.zlib_archive_path = (folder / "zlib.qar").string();
  bench.bzip_archive_path = (folder / "bzip.qar").string();
  return WriteArchive(*bench.files, bench.zlib_archive_path.c_str(),
                      kUpdateName, zlib_entries) &&
         WriteArchive(*bench.files, bench.bzip_archive_path.c_str(),
                      kUpdateName, bzip_entries);
}

}  // namespace
}  // namespace tarvolen

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::random_device random;
  const fs::path folder = fs::temp_directory_path() /
                          ("tarvolen-bench-" + std::to_string(random()));
  fs::create_directory(folder);
  tarvolen::Bench bench;
  tarvolen::bench = &bench;
  int result = 0;
  if (tarvolen::MakeFixtures(bench, folder)) {
    benchmark::RunSpecifiedBenchmarks();
  } else {
    std::fputs("benchmark: cannot write the fixture files\n", stderr);
    result = 1;
  }
  benchmark::Shutdown();
  std::error_code error;
  fs::remove_all(folder, error);
  return result;
}
