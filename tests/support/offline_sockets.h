#ifndef TARVOLEN_TESTS_SUPPORT_OFFLINE_SOCKETS_H_
#define TARVOLEN_TESTS_SUPPORT_OFFLINE_SOCKETS_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/sockets.h"

namespace tarvolen::testing {

// Sockets of a machine without a network: names never resolve, connects
// fail at once, dotted addresses parse as on the platform. Records what was
// resolved and where connects went.
class OfflineSockets final : public Sockets {
 public:
  bool Startup() override { return starts; }
  SocketHandle OpenTcp() override { return 1; }
  bool Connect(SocketHandle, uint32_t address, int port) override;
  bool SetNonBlocking(SocketHandle) override { return true; }
  int Send(SocketHandle, const char*, int) override { return -1; }
  WaitResult WaitReadable(SocketHandle, int) override {
    return WaitResult::kFailed;
  }
  int Receive(SocketHandle, char*, int) override { return -1; }
  void Close(SocketHandle) override {}
  int LastError() override { return 0; }
  bool IsWouldBlock(int) override { return false; }
  uint32_t ParseDotted(const char* text) override {
    return native_->ParseDotted(text);
  }
  bool Resolve(const char* host, uint32_t*) override {
    resolved.push_back(host);
    return false;
  }

  bool starts = true;
  std::vector<std::string> resolved;
  std::vector<std::string> connects;  // "a.b.c.d:port"

 private:
  std::unique_ptr<Sockets> native_ = NewNativeSockets();
};

}  // namespace tarvolen::testing

#endif  // TARVOLEN_TESTS_SUPPORT_OFFLINE_SOCKETS_H_
