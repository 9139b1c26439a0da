#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvolen {

namespace {

class PosixSockets final : public Sockets {
 public:
  bool Startup() override { return true; }

  SocketHandle OpenTcp() override {
    int fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    return fd < 0 ? kInvalidSocket : fd;
  }

  bool Connect(SocketHandle socket, uint32_t address, int port) override {
    sockaddr_in peer;
    std::memset(&peer, 0, sizeof(peer));
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    peer.sin_addr.s_addr = address;
    int result;
    do {
      result = ::connect(static_cast<int>(socket),
                         reinterpret_cast<const sockaddr*>(&peer), sizeof(peer));
    } while (result != 0 && errno == EINTR);
    return result == 0;
  }

  bool SetNonBlocking(SocketHandle socket) override {
    int fd = static_cast<int>(socket);
    int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
  }

  int Send(SocketHandle socket, const char* data, int size) override {
    ssize_t sent = ::send(static_cast<int>(socket), data,
                          static_cast<size_t>(size), MSG_NOSIGNAL);
    return sent < 0 ? -1 : static_cast<int>(sent);
  }

  WaitResult WaitReadable(SocketHandle socket, int seconds) override {
    int fd = static_cast<int>(socket);
    if (fd >= FD_SETSIZE) return WaitResult::kFailed;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    timeval timeout = {seconds, 0};
    int result = ::select(fd + 1, &readable, nullptr, nullptr, &timeout);
    if (result < 0) return WaitResult::kFailed;
    if (result == 0) return WaitResult::kTimeout;
    return FD_ISSET(fd, &readable) ? WaitResult::kReadable
                                   : WaitResult::kNotReadable;
  }

  int Receive(SocketHandle socket, char* buffer, int size) override {
    ssize_t received =
        ::recv(static_cast<int>(socket), buffer, static_cast<size_t>(size), 0);
    return received < 0 ? -1 : static_cast<int>(received);
  }

  void Close(SocketHandle socket) override { ::close(static_cast<int>(socket)); }

  int LastError() override { return errno; }

  bool IsWouldBlock(int error) override {
    return error == EWOULDBLOCK || error == EAGAIN;
  }

  uint32_t ParseDotted(const char* text) override {
    return ::inet_addr(text);
  }

  bool Resolve(const char* host, uint32_t* address) override {
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0) return false;
    bool ok = false;
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
      if (entry->ai_family == AF_INET) {
        *address =
            reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
        ok = true;
        break;
      }
    }
    ::freeaddrinfo(found);
    return ok;
  }
};

}  // namespace

std::unique_ptr<Sockets> NewNativeSockets() {
  return std::make_unique<PosixSockets>();
}

}  // namespace tarvolen
