// A response as the server sends it, through FetchFile's header phase,
// ParseResponseHeaders and the body phase, over sockets that hand the bytes
// over in pieces of one size from 1 byte to the whole input.
//
// Input: byte 0 chooses the piece size and the check size, the rest is what
// the server sends before it closes the connection.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/checksum.h"
#include "fuzz/fuzz_world.h"
#include "net/http_fetch.h"
#include "net/server_list.h"
#include "platform/sockets.h"

namespace tarvolen::fuzz {
namespace {

class ScriptedSockets final : public Sockets {
 public:
  ScriptedSockets(const uint8_t* data, size_t size, size_t piece)
      : data_(data), size_(size), piece_(piece) {}

  bool Startup() override { return true; }
  SocketHandle OpenTcp() override { return 3; }
  bool Connect(SocketHandle, uint32_t, int) override { return true; }
  bool SetNonBlocking(SocketHandle) override { return true; }
  int Send(SocketHandle, const char*, int size) override { return size; }
  WaitResult WaitReadable(SocketHandle, int) override {
    return WaitResult::kReadable;
  }
  int Receive(SocketHandle, char* buffer, int size) override {
    if (size <= 0) std::abort();
    size_t count = size_ - offset_;
    if (count > piece_) count = piece_;
    if (count > static_cast<size_t>(size)) count = static_cast<size_t>(size);
    std::memcpy(buffer, data_ + offset_, count);
    offset_ += count;
    return static_cast<int>(count);
  }
  void Close(SocketHandle) override { ++closes; }
  int LastError() override { return 0; }
  bool IsWouldBlock(int) override { return false; }
  uint32_t ParseDotted(const char*) override { return kNoAddress; }
  bool Resolve(const char*, uint32_t*) override { return false; }

  int closes = 0;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t piece_;
  size_t offset_ = 0;
};

}  // namespace
}  // namespace tarvolen::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvolen;
  using namespace tarvolen::fuzz;
  static FuzzWorld* world = new FuzzWorld();
  if (size == 0) return 0;

  // ParseResponseHeaders on the text as the header phase would store it.
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  ResponseHeaders headers = ParseResponseHeaders(text.c_str());
  if (!headers.accepted && (headers.has_content_length || headers.chunked ||
                            !headers.other_coding.empty())) {
    std::abort();
  }

  // The whole fetch; odd first bytes fetch as an archive over a valid local
  // copy (24 "0" characters: the header of an empty payload).
  const size_t pieces[] = {1, 2, 3, 7, 64, 1023, 1024, 1025, size};
  size_t piece = pieces[(data[0] >> 1) % (sizeof(pieces) / sizeof(pieces[0]))];
  if (piece == 0) piece = 1;
  int check_size = (data[0] & 1) != 0 ? kChecksumHeaderSize : 0;
  EmptyScratchFolder();
  if (check_size > 0) {
    FILE* local = std::fopen("fetched", "wb");
    std::fputs("000000000000000000000000", local);
    std::fclose(local);
  }
  ScriptedSockets sockets(data + 1, size - 1, piece);
  FetchContext context{sockets, world->files, *world->clock, world->reporter};
  ServerEntry server;
  server.host = "fuzz.example";
  server.address = 0x0100007f;
  server.port = 80;
  server.path = "/";
  bool fetched = false;
  try {
    fetched = FetchFile(context, "fetched", "fetched", server, check_size);
  } catch (const Stopped&) {
    return 0;
  }
  if (sockets.closes != 1) std::abort();
  // A current file is one that passes its checksum when it has one.
  if (fetched && check_size > 0 &&
      !VerifyChecksumFile(world->files, "fetched")) {
    std::abort();
  }
  world->reporter.problems = ProblemList();
  return 0;
}
