/*
 * Implements the blocking and polled TCP calls of the Sockets interface on POSIX descriptors, so
 * that callers see the same results as with Winsock. A connection typically runs from a parsed or
 * resolved address through OpenTcp and Connect to SetNonBlocking, then alternates WaitReadable
 * with Receive. The class holds no state of its own: descriptors travel as SocketHandle values,
 * and failure details stay in errno. Waits go through one poll helper that absorbs signal
 * interruptions.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/sockets.h"

namespace tarvolen {

namespace {

int64_t MonotonicMilliseconds() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// poll() that goes on waiting for the rest of `milliseconds` (-1: without
// end) when a signal interrupts it, as Winsock's select never is.
int PollRetrying(pollfd* entry, int64_t milliseconds) {
  // The deadline is fixed before the first poll, so repeated signals cannot stretch the wait. With
  // -1 it is never consulted.
  const int64_t end = MonotonicMilliseconds() + milliseconds;
  for (;;) {
    int wait =
        milliseconds > INT32_MAX ? INT32_MAX : static_cast<int>(milliseconds);
    int result = ::poll(entry, 1, wait);
    if (result >= 0 || errno != EINTR) return result;
    if (milliseconds < 0) continue;
    // For a 1000 ms wait interrupted after 200 ms, about 800 ms remain for the next poll. A
    // deadline already passed must become 0, because poll treats a negative timeout as endless.
    milliseconds = end - MonotonicMilliseconds();
    if (milliseconds < 0) milliseconds = 0;
  }
}

class PosixSockets final : public Sockets {
 public:
  bool Startup() override { return true; }

  SocketHandle OpenTcp() override {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return fd < 0 ? kInvalidSocket : fd;
  }

  bool Connect(SocketHandle socket, uint32_t address, int port) override {
    sockaddr_in peer;
    std::memset(&peer, 0, sizeof(peer));
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    // Stored without htonl because ParseDotted and Resolve already yield network byte order; only
    // the port needs converting.
    peer.sin_addr.s_addr = address;
    int fd = static_cast<int>(socket);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) ==
        0) {
      return true;
    }
    if (errno != EINTR) return false;
    // An interrupted connect goes on in the background: wait for its end
    // rather than starting it again.
    pollfd entry = {fd, POLLOUT, 0};
    if (PollRetrying(&entry, -1) < 0) return false;
    // Writability only says that the attempt has ended, so SO_ERROR tells success (0) from
    // failure.
    int error = 0;
    socklen_t size = sizeof(error);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
      return false;
    }
    // SO_ERROR hands the code back as a value, so it is copied to errno for LastError to report.
    if (error != 0) errno = error;
    return error == 0;
  }

  bool SetNonBlocking(SocketHandle socket) override {
    int fd = static_cast<int>(socket);
    int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
  }

  int Send(SocketHandle socket, const char* data, int size) override {
    // MSG_NOSIGNAL makes a send to a closed connection fail with EPIPE instead of raising SIGPIPE,
    // which by default ends the process. The count may be less than `size`.
    ssize_t sent = ::send(static_cast<int>(socket), data,
                          static_cast<size_t>(size), MSG_NOSIGNAL);
    return sent < 0 ? -1 : static_cast<int>(sent);
  }

  WaitResult WaitReadable(SocketHandle socket, int seconds) override {
    pollfd entry = {static_cast<int>(socket), POLLIN, 0};
    // Widening before the multiplication avoids int overflow: 3000000 seconds make 3000000000 ms.
    // Zero or negative seconds poll once without waiting, so a negative value never means endless
    // here.
    int result =
        PollRetrying(&entry, seconds > 0 ? int64_t{seconds} * 1000 : 0);
    if (result < 0) return WaitResult::kFailed;
    if (result == 0) return WaitResult::kTimeout;
    // As select() does, an end of stream or a pending error counts as
    // readable: the receive call tells which.
    if (entry.revents & POLLNVAL) return WaitResult::kFailed;
    return (entry.revents & (POLLIN | POLLHUP | POLLERR))
               ? WaitResult::kReadable
               : WaitResult::kNotReadable;
  }

  int Receive(SocketHandle socket, char* buffer, int size) override {
    ssize_t received =
        ::recv(static_cast<int>(socket), buffer, static_cast<size_t>(size), 0);
    return received < 0 ? -1 : static_cast<int>(received);
  }

  void Close(SocketHandle socket) override {
    ::close(static_cast<int>(socket));
  }

  // Read this straight after the failing call, since a later library call may overwrite errno.
  int LastError() override { return errno; }

  bool IsWouldBlock(int error) override {
    return error == EWOULDBLOCK || error == EAGAIN;
  }

  uint32_t ParseDotted(const char* text) override { return ::inet_addr(text); }

  bool Resolve(const char* host, uint32_t* address) override {
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0) return false;
    bool ok = false;
    // Takes the first IPv4 entry; `*address` stays untouched when the lookup fails or finds none.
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
