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

std::unique_ptr<Sockets> NewNativeSockets();

}  // namespace tarvolen

#endif  // TARVOLEN_PLATFORM_SOCKETS_H_
