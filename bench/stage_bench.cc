// Driver of update_bench.sh: writes the source files of a large site, and
// times the stages of an update run one by one over published archives, so
// that a whole run can be set beside the sum of its parts.
//
//   tarvolen_stage_bench source DIR MIB FILES
//       FILES files of compressible game data, MIB MiB in all, in DIR.
//   tarvolen_stage_bench stages UPDATE ARCHIVE [UPDATE ARCHIVE...]
//       Prints the seconds of each stage, summed over the archives:
//       checksum (VerifyChecksumFile), decrypt (SecureFile reading the whole
//       payload), inflate (uncompress of every zlib entry, in memory) and
//       write (each unpacked entry written to a file of its own in the
//       working directory, stage-0, stage-1, ..., and closed), counted as
//       rewrite when that file was there before: a second call in the same
//       folder writes over them, as a run over an installed game does.

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/archive_name.h"
#include "archive/checksum.h"
#include "archive/hex_size.h"
#include "archive/secure_file.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/view.h"
#include "report/log.h"
#include "report/reporter.h"

namespace tarvolen {
namespace {

using Seconds = std::chrono::duration<double>;
using Clock = std::chrono::steady_clock;

class QuietView final : public View {
 public:
  void SetText(int, const char*) override {}
  void SetProgressPosition(int) override {}
  void ShowMessageBox(const char*, const char*) override {}
};

class ExitingHalt final : public Halt {
 public:
  [[noreturn]] void Forever() override { std::exit(2); }
};

int Source(const std::string& folder, long mib, long count) {
  const size_t size = static_cast<size_t>(mib) * (1 << 20) / count;
  std::string data(size, '\0');
  for (long n = 0; n < count; ++n) {
    uint32_t state = 20081214u + static_cast<uint32_t>(n);
    size_t at = 0;
    while (at < size) {
      state = state * 1103515245u + 12345u;
      char record[32];
      int length = std::snprintf(record, sizeof(record), "record %u;",
                                 (state >> 8) % 100000);
      for (int i = 0; i < length && at < size; ++i) data[at++] = record[i];
    }
    std::string path = folder + "/part" + std::to_string(n) + ".dat";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(data.data(), 1, size, out) != size ||
        std::fclose(out) != 0) {
      return 1;
    }
  }
  return 0;
}

struct Totals {
  double checksum = 0, decrypt = 0, inflate = 0, write = 0, rewrite = 0;
};

int Stages(int count, char** pairs) {
  std::unique_ptr<Files> files = NewNativeFiles();
  std::unique_ptr<Process> process = NewNativeProcess();
  QuietView view;
  ExitingHalt halt;
  Log log(*files);
  Reporter reporter(log, view, halt, *process);
  Totals totals;
  int entries = 0;
  for (int i = 0; i + 1 < count; i += 2) {
    const char* update = pairs[i];
    const char* archive = pairs[i + 1];

    auto start = Clock::now();
    if (!VerifyChecksumFile(*files, archive)) return 1;
    totals.checksum += Seconds(Clock::now() - start).count();

    start = Clock::now();
    std::string payload;
    {
      SecureFile file(*files, reporter, archive, "rb",
                      ArchiveKey(update).c_str());
      std::vector<char> buffer(1 << 20);
      int got;
      while ((got = file.Read(buffer.data(), static_cast<int>(buffer.size()))) >
             0) {
        payload.append(buffer.data(), static_cast<size_t>(got));
      }
    }
    totals.decrypt += Seconds(Clock::now() - start).count();

    size_t at = kArchiveMagicSize;
    auto field = [&](size_t n) {
      std::string text = payload.substr(at, n);
      at += n;
      return std::string(text.c_str());
    };
    while (at + kEntryNameSize <= payload.size()) {
      std::string name = field(kEntryNameSize);
      if (name.empty()) break;
      uint32_t stored = DecodeHexSize(field(kEntrySizeFieldSize).c_str());
      std::string method = field(kEntryMethodSize);
      if (method != kMethodZlib) {
        std::fprintf(stderr, "%s: not a zlib entry\n", name.c_str());
        return 1;
      }
      uint32_t unpacked = DecodeHexSize(field(kEntrySizeFieldSize).c_str());
      std::unique_ptr<unsigned char[]> output(new unsigned char[unpacked]);
      uLongf length = unpacked;
      start = Clock::now();
      if (uncompress(output.get(), &length,
                     reinterpret_cast<const Bytef*>(payload.data() + at),
                     stored) != Z_OK) {
        return 1;
      }
      totals.inflate += Seconds(Clock::now() - start).count();
      at += stored;

      std::string out_name = "stage-" + std::to_string(entries++);
      bool again = files->Exists(out_name.c_str());
      start = Clock::now();
      std::unique_ptr<File> out = files->Open(out_name.c_str(), "wb");
      if (out == nullptr || out->Write(output.get(), length) != length ||
          !out->Close()) {
        return 1;
      }
      (again ? totals.rewrite : totals.write) +=
          Seconds(Clock::now() - start).count();
    }
  }
  std::printf(
      "checksum %.3f\ndecrypt %.3f\ninflate %.3f\nwrite %.3f\nrewrite %.3f\n",
      totals.checksum, totals.decrypt, totals.inflate, totals.write,
      totals.rewrite);
  return 0;
}

}  // namespace
}  // namespace tarvolen

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "source") == 0) {
    return tarvolen::Source(argv[2], std::atol(argv[3]), std::atol(argv[4]));
  }
  if (argc >= 4 && argc % 2 == 0 && std::strcmp(argv[1], "stages") == 0) {
    return tarvolen::Stages(argc - 2, argv + 2);
  }
  std::fprintf(stderr,
               "usage: %s source DIR MIB FILES\n"
               "       %s stages UPDATE ARCHIVE [UPDATE ARCHIVE...]\n",
               argv[0], argv[0]);
  return 64;
}
