/*
 * Carries out the Sockets interface with one Winsock call or a few per method, turning Winsock's
 * failure values into the interface's own: kInvalidSocket, -1, false or WaitResult::kFailed.
 * Startup has to succeed first, since Winsock refuses socket calls until then. The object keeps no
 * state, so the caller owns a handle from OpenTcp until Close. The reason for a failure stays in
 * Winsock's per-thread error, to be read with LastError before another call changes it.
 */
#include "platform/sockets.h"

#include <winsock2.h>

#include <cstring>

namespace tarvolen {

namespace {

SOCKET Native(SocketHandle socket) { return static_cast<SOCKET>(socket); }

class Win32Sockets final : public Sockets {
 public:
  bool Startup() override {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }

  SocketHandle OpenTcp() override {
    SOCKET created = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    return created == INVALID_SOCKET ? kInvalidSocket
                                     : static_cast<SocketHandle>(created);
  }

  // `address` is already in network byte order, as ParseDotted and Resolve give it, so only the
  // port is swapped: 80 (0x0050) is stored as the bytes 00 50.
  bool Connect(SocketHandle socket, uint32_t address, int port) override {
    sockaddr_in peer;
    std::memset(&peer, 0, sizeof(peer));
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<u_short>(port));
    peer.sin_addr.s_addr = address;
    return ::connect(Native(socket), reinterpret_cast<const sockaddr*>(&peer),
                     sizeof(peer)) == 0;
  }

  bool SetNonBlocking(SocketHandle socket) override {
    u_long on = 1;
    return ::ioctlsocket(Native(socket), FIONBIO, &on) == 0;
  }

  int Send(SocketHandle socket, const char* data, int size) override {
    int sent = ::send(Native(socket), data, size, 0);
    return sent == SOCKET_ERROR ? -1 : sent;
  }

  WaitResult WaitReadable(SocketHandle socket, int seconds) override {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(Native(socket), &readable);
    timeval timeout;
    // Zero or negative seconds make select poll and return at once.
    timeout.tv_sec = seconds > 0 ? seconds : 0;
    timeout.tv_usec = 0;
    // Winsock ignores the first argument, which elsewhere is the highest descriptor plus one.
    int result = ::select(0, &readable, nullptr, nullptr, &timeout);
    if (result == SOCKET_ERROR) return WaitResult::kFailed;
    if (result == 0) return WaitResult::kTimeout;
    return FD_ISSET(Native(socket), &readable) ? WaitResult::kReadable
                                               : WaitResult::kNotReadable;
  }

  int Receive(SocketHandle socket, char* buffer, int size) override {
    int received = ::recv(Native(socket), buffer, size, 0);
    return received == SOCKET_ERROR ? -1 : received;
  }

  void Close(SocketHandle socket) override { ::closesocket(Native(socket)); }

  int LastError() override { return WSAGetLastError(); }

  bool IsWouldBlock(int error) override { return error == WSAEWOULDBLOCK; }

  uint32_t ParseDotted(const char* text) override { return ::inet_addr(text); }

  bool Resolve(const char* host, uint32_t* address) override {
    const hostent* found = ::gethostbyname(host);
    // The length check keeps the copy below at exactly the four bytes of an IPv4 address.
    if (found == nullptr || found->h_addrtype != AF_INET ||
        found->h_length != sizeof(*address) ||
        found->h_addr_list[0] == nullptr) {
      return false;
    }
    // The hostent belongs to Winsock and a later lookup on this thread may overwrite it, so the
    // first address is copied out.
    std::memcpy(address, found->h_addr_list[0], sizeof(*address));
    return true;
  }
};

}  // namespace

std::unique_ptr<Sockets> NewNativeSockets() {
  return std::make_unique<Win32Sockets>();
}

}  // namespace tarvolen
