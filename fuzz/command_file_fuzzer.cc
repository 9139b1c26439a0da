// The command-file interpreter on any file: directives apply or are ignored,
// the lists stay within their capacities, fatal paths stop cleanly.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "commands/command_file.h"
#include "commands/platform_keywords.h"
#include "commands/run_state.h"
#include "fuzz/fuzz_world.h"
#include "net/server_list.h"
#include "platform/sockets.h"

namespace tarvolen::fuzz {
namespace {

// Sockets of a machine without a network: no name resolves.
class NoNetwork final : public Sockets {
 public:
  // Succeeds so that the failures come from the later calls, not from a missing socket layer.
  bool Startup() override { return true; }
  SocketHandle OpenTcp() override { return kInvalidSocket; }
  bool Connect(SocketHandle, uint32_t, int) override { return false; }
  bool SetNonBlocking(SocketHandle) override { return false; }
  int Send(SocketHandle, const char*, int) override { return -1; }
  WaitResult WaitReadable(SocketHandle, int) override {
    return WaitResult::kFailed;
  }
  int Receive(SocketHandle, char*, int) override { return -1; }
  void Close(SocketHandle) override {}
  int LastError() override { return 0; }
  bool IsWouldBlock(int) override { return false; }
  // Dotted addresses go to the native parser, so a literal address can still give a server entry
  // although names do not resolve.
  uint32_t ParseDotted(const char* text) override {
    return native_->ParseDotted(text);
  }
  bool Resolve(const char*, uint32_t*) override { return false; }

 private:
  std::unique_ptr<Sockets> native_ = NewNativeSockets();
};

// Aborts on a failed write, so that an input is not run against a stale or partial file. An empty
// input leaves an empty file.
void WriteInput(const char* path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  if (std::fclose(file) != 0) std::abort();
}

}  // namespace
}  // namespace tarvolen::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvolen;
  using namespace tarvolen::fuzz;
  // Both objects are built once and kept for later inputs, while the server list and run state
  // below start fresh for each.
  static FuzzWorld* world = new FuzzWorld();
  static NoNetwork* sockets = new NoNetwork();
  WriteInput("fuzz.lc", data, size);

  ServerList servers;
  RunState run;
  // The two files of a run in turn, so names added by the first decide the
  // second's fallback pass.
  CommandFileContext context{
      world->files, *sockets, world->reporter,
      servers,      run,      PlatformNames{"Win32", "x86"},
      ShippedOwnFiles()};
  for (int pass = 0; pass < 2; ++pass) {
    try {
      // The file was written just above, so a false result counts as a finding.
      if (!ProcessCommandFile(context, "fuzz.lc")) std::abort();
    } catch (const Stopped&) {
      // A fatal stop also skips the second pass, but the checks below still run on whatever was
      // stored before it.
      break;
    }
  }
  if (run.updates.count < 0 || run.updates.count > UpdateList::kCapacity ||
      servers.count < 0 || servers.count > ServerList::kCapacity ||
      run.run_command.size() > 255 || run.fallback_server_spec.size() > 1023) {
    std::abort();
  }
  // Each stored server needs a non-zero address and a path that begins and ends with a slash; a
  // lone "/" meets both. Emptiness is tested first because front and back need a character.
  for (int i = 0; i < servers.count; ++i) {
    if (servers.entries[i].address == 0 || servers.entries[i].path.empty() ||
        servers.entries[i].path.front() != '/' ||
        servers.entries[i].path.back() != '/') {
      std::abort();
    }
  }
  // The reporter outlives this input, so its problems are cleared to keep them out of the next
  // one.
  world->reporter.problems = ProblemList();
  return 0;
}
