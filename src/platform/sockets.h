#ifndef TARVOLEN_PLATFORM_SOCKETS_H_
#define TARVOLEN_PLATFORM_SOCKETS_H_

#include <cstdint>
#include <memory>

namespace tarvolen {

using SocketHandle = intptr_t;
inline constexpr SocketHandle kInvalidSocket = -1;

// IPv4 addresses are kept in network byte order, as inet_addr gives them.
inline constexpr uint32_t kNoAddress = 0xFFFFFFFFu;  // INADDR_NONE

// What a wait for readability found.
enum class WaitResult { kReadable, kTimeout, kFailed, kNotReadable };

// TCP over IPv4 with the Winsock meaning on every platform: blocking connect,
// then non-blocking receives after a wait. Worker thread only.
class Sockets {
 public:
  virtual ~Sockets() = default;

  // WSAStartup 2.2 or nothing. False when the sockets layer cannot start.
  virtual bool Startup() = 0;

  // A new TCP socket, or kInvalidSocket.
  virtual SocketHandle OpenTcp() = 0;
  virtual bool Connect(SocketHandle socket, uint32_t address, int port) = 0;
  virtual bool SetNonBlocking(SocketHandle socket) = 0;
  // The send() result: bytes sent or -1.
  virtual int Send(SocketHandle socket, const char* data, int size) = 0;
  // select() on a read set of this socket alone, `seconds` and 0 us.
  virtual WaitResult WaitReadable(SocketHandle socket, int seconds) = 0;
  // The recv() result: bytes received, 0 at the end of the stream, -1.
  virtual int Receive(SocketHandle socket, char* buffer, int size) = 0;
  virtual void Close(SocketHandle socket) = 0;

  // The error code of the last failed call (WSAGetLastError, errno).
  virtual int LastError() = 0;
  virtual bool IsWouldBlock(int error) = 0;

  // inet_addr: a dotted IPv4 text, or kNoAddress.
  virtual uint32_t ParseDotted(const char* text) = 0;
  // The first IPv4 address of a host name, or false when it has none.
  virtual bool Resolve(const char* host, uint32_t* address) = 0;
};

// Sockets that hand every call to other Sockets, which must outlive them.
// Test fakes derive from it and override only the calls they change.
class SocketsWrapper : public Sockets {
 public:
  explicit SocketsWrapper(Sockets& target) : target_(target) {}

  Sockets& target() { return target_; }

  bool Startup() override { return target_.Startup(); }
  SocketHandle OpenTcp() override { return target_.OpenTcp(); }
  bool Connect(SocketHandle socket, uint32_t address, int port) override {
    return target_.Connect(socket, address, port);
  }
  bool SetNonBlocking(SocketHandle socket) override {
    return target_.SetNonBlocking(socket);
  }
  int Send(SocketHandle socket, const char* data, int size) override {
    return target_.Send(socket, data, size);
  }
  WaitResult WaitReadable(SocketHandle socket, int seconds) override {
    return target_.WaitReadable(socket, seconds);
  }
  int Receive(SocketHandle socket, char* buffer, int size) override {
    return target_.Receive(socket, buffer, size);
  }
  void Close(SocketHandle socket) override { target_.Close(socket); }
  int LastError() override { return target_.LastError(); }
  bool IsWouldBlock(int error) override { return target_.IsWouldBlock(error); }
  uint32_t ParseDotted(const char* text) override {
    return target_.ParseDotted(text);
  }
  bool Resolve(const char* host, uint32_t* address) override {
    return target_.Resolve(host, address);
  }

 private:
  Sockets& target_;
};

// The sockets of this platform.
std::unique_ptr<Sockets> NewNativeSockets();

}  // namespace tarvolen

#endif  // TARVOLEN_PLATFORM_SOCKETS_H_
