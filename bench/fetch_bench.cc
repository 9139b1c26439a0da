// Driver of bench/fetch_bench.sh: makes a checksummed archive of a given
// size, times one FetchFile of a file from a server on loopback, or times
// the checksum of a file alone.
//
//   tarvolen_fetch_bench make FILE MIB
//   tarvolen_fetch_bench fetch PORT PATH LOCAL CHECK_SIZE [RATE]
//   tarvolen_fetch_bench checksum FILE
//
// "fetch" runs in the working directory, prints the seconds FetchFile took
// (paced to RATE bytes per second when given) and exits 0 when it returned
// true; "checksum" prints the seconds
// VerifyChecksumFile took and exits 0 when the file passed.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/checksum.h"
#include "net/http_fetch.h"
#include "net/rate_limit.h"
#include "net/server_list.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sockets.h"
#include "platform/view.h"
#include "report/log.h"
#include "report/reporter.h"

namespace tarvolen {
namespace {

class QuietView final : public View {
 public:
  void SetText(int, const char*) override {}
  void SetProgressPosition(int) override {}
  void ShowMessageBox(const char*, const char*) override {}
};

// A fatal stop ends the benchmark instead of halting for ever.
class ExitingHalt final : public Halt {
 public:
  [[noreturn]] void Forever() override { std::exit(2); }
};

int Make(const char* path, long mib) {
  std::vector<unsigned char> block(1 << 20);
  std::mt19937 random(20081214);
  DownloadChecksum checksum;
  FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return 1;
  std::fwrite("000000000000000000000000", 1, kChecksumHeaderSize, out);
  for (long i = 0; i < mib; ++i) {
    for (unsigned char& byte : block)
      byte = static_cast<unsigned char>(random());
    checksum.Update(block.data(), block.size());
    std::fwrite(block.data(), 1, block.size(), out);
  }
  char header[kChecksumHeaderSize + 1];
  checksum.Header(header);
  std::fseek(out, 0, SEEK_SET);
  std::fwrite(header, 1, kChecksumHeaderSize, out);
  return std::fclose(out) == 0 ? 0 : 1;
}

int Fetch(int port, const char* path, const char* local, int check_size,
          int64_t rate) {
  std::unique_ptr<Sockets> sockets = NewNativeSockets();
  std::unique_ptr<Files> files = NewNativeFiles();
  std::unique_ptr<Clock> clock = NewNativeClock();
  std::unique_ptr<Process> process = NewNativeProcess();
  QuietView view;
  ExitingHalt halt;
  Log log(*files);  // no main log: nothing is written but the download
  Reporter reporter(log, view, halt, *process);
  FetchContext context{*sockets, *files, *clock, reporter};
  RateLimit limit(rate);
  if (limit.limited()) context.rate_limit = &limit;
  ServerEntry server;
  server.host = "127.0.0.1";
  server.address = sockets->ParseDotted("127.0.0.1");
  server.port = port;
  server.path = path;
  if (!sockets->Startup()) return 1;
  auto start = std::chrono::steady_clock::now();
  bool fetched = FetchFile(context, local, local, server, check_size);
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.3f\n", took.count());
  return fetched ? 0 : 1;
}

int Checksum(const char* path) {
  std::unique_ptr<Files> files = NewNativeFiles();
  auto start = std::chrono::steady_clock::now();
  bool valid = VerifyChecksumFile(*files, path);
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.3f\n", took.count());
  return valid ? 0 : 1;
}

}  // namespace
}  // namespace tarvolen

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "make") == 0) {
    return tarvolen::Make(argv[2], std::atol(argv[3]));
  }
  if ((argc == 6 || argc == 7) && std::strcmp(argv[1], "fetch") == 0) {
    return tarvolen::Fetch(std::atoi(argv[2]), argv[3], argv[4],
                           std::atoi(argv[5]),
                           argc == 7 ? std::atoll(argv[6]) : 0);
  }
  if (argc == 3 && std::strcmp(argv[1], "checksum") == 0) {
    return tarvolen::Checksum(argv[2]);
  }
  std::fprintf(stderr,
               "usage: %s make FILE MIB\n"
               "       %s fetch PORT PATH LOCAL CHECK_SIZE [RATE]\n"
               "       %s checksum FILE\n",
               argv[0], argv[0], argv[0]);
  return 64;
}
