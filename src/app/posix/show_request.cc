#include "app/posix/show_request.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace tarvolen {

namespace {

constexpr char kShown[] = "shown\n";

// The abstract address of `folder_key`: a zero byte, then the name. Returns
// the address length, 0 for an empty key.
socklen_t Address(const std::string& folder_key, sockaddr_un* address) {
  if (folder_key.empty()) return 0;
  std::string name = "tarvolen-launcher-" + folder_key;
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  if (name.size() + 1 > sizeof(address->sun_path)) return 0;
  std::memcpy(address->sun_path + 1, name.data(), name.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                name.size());
}

}  // namespace

int ListenForShowRequests(const std::string& folder_key) {
  sockaddr_un address;
  socklen_t length = Address(folder_key, &address);
  if (length == 0) return -1;
  int listener =
      ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener < 0) return -1;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 8) != 0) {
    ::close(listener);
    return -1;
  }
  return listener;
}

void AnswerShowRequest(int listener) {
  int request =
      ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (request < 0) return;
  // A few bytes into an empty socket buffer: all of them or none.
  ssize_t sent = ::send(request, kShown, sizeof(kShown) - 1, MSG_NOSIGNAL);
  (void)sent;
  ::close(request);
}

bool AskHolderToShow(const std::string& folder_key, int timeout_ms) {
  sockaddr_un address;
  socklen_t length = Address(folder_key, &address);
  if (length == 0) return false;
  // The holder listens right after it takes the folder: a launcher that
  // has just taken it may not listen yet.
  constexpr int kStepMs = 50;
  int holder = -1;
  for (int waited = 0;; waited += kStepMs) {
    holder = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (holder < 0) return false;
    if (::connect(holder, reinterpret_cast<sockaddr*>(&address), length) == 0) {
      break;
    }
    bool refused = errno == ECONNREFUSED;
    ::close(holder);
    if (!refused || waited >= timeout_ms) return false;
    ::usleep(kStepMs * 1000);
  }
  std::string answer;
  pollfd readable = {holder, POLLIN, 0};
  while (answer.find('\n') == std::string::npos) {
    int ready = ::poll(&readable, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char bytes[16];
    ssize_t got = ::recv(holder, bytes, sizeof(bytes), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    answer.append(bytes, static_cast<size_t>(got));
  }
  ::close(holder);
  return answer == kShown;
}

}  // namespace tarvolen
