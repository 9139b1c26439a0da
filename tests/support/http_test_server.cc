/*
 * Serves canned replies over plain loopback sockets, one connection at a time on a background
 * thread. Run accepts a client and Answer reads its request, records it, picks the reply for its
 * path and turns it into bytes, which Send writes at the pace the reply asks for. The maps and the
 * request list are shared with the test's threads under one mutex, while an atomic flag ends the
 * loops. Every wait for a socket is cut into 50 ms steps so that the flag is noticed soon.
 */
#include "tests/support/http_test_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace tarvolen::testing {

namespace {

// The few socket calls that differ between Winsock and BSD sockets.
#ifdef _WIN32
using Native = SOCKET;
constexpr Native kNoSocket = INVALID_SOCKET;
constexpr int kSendFlags = 0;
void CloseNative(Native s) { ::closesocket(s); }
void StartSockets() {
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
}
void StopSockets() { ::WSACleanup(); }
// Winsock takes this timeout as a DWORD of milliseconds, BSD sockets as a timeval, hence the two
// versions.
void SetSendTimeout(Native s, int seconds) {
  DWORD ms = static_cast<DWORD>(seconds) * 1000;
  ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms),
               sizeof(ms));
}
#else
using Native = int;
constexpr Native kNoSocket = -1;
// Without this flag, a send to a client that has gone would raise SIGPIPE, which by default ends
// the whole test process.
constexpr int kSendFlags = MSG_NOSIGNAL;
void CloseNative(Native s) { ::close(s); }
void StartSockets() {}
void StopSockets() {}
void SetSendTimeout(Native s, int seconds) {
  timeval timeout = {seconds, 0};
  ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
}
#endif

using Clock = std::chrono::steady_clock;

constexpr auto kLifetime = std::chrono::minutes(10);
constexpr auto kLongestSilence = std::chrono::minutes(2);
constexpr auto kRequestWait = std::chrono::seconds(10);
constexpr size_t kLargestRequest = 16384;
// A client that takes no kLargestSend bytes in kSendTimeoutSeconds is given
// up. Each send call offers at most that much: Wine's send times out on the
// whole call, however much of a large one went out.
constexpr int kSendTimeoutSeconds = 10;
constexpr size_t kLargestSend = 65536;

Native ToNative(intptr_t s) { return static_cast<Native>(s); }

// True when `s` becomes readable within `ms` milliseconds.
bool WaitReadable(Native s, int ms) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  // 50 ms becomes 0 seconds and 50000 microseconds. A timeout (0) and an error (below 0) both
  // count as not readable.
  timeval timeout = {ms / 1000, (ms % 1000) * 1000};
  return ::select(static_cast<int>(s) + 1, &readable, nullptr, nullptr,
                  &timeout) > 0;
}

sockaddr_in Loopback(int port) {
  sockaddr_in address;
  std::memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A socket listening on 127.0.0.1 at a free port, which goes to `port`.
Native Listen(int* port) {
  Native s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == kNoSocket) throw std::runtime_error("test server: no socket");
  // Port 0 lets the system choose a free port; getsockname then reads back which one it was.
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof(address);
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(s, 16) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    CloseNative(s);
    throw std::runtime_error("test server: cannot listen on 127.0.0.1");
  }
  *port = ntohs(address.sin_port);
  return s;
}

// "hello" in chunks of 2 becomes chunks "he", "ll" and "o", each after its size in hexadecimal,
// then the closing chunk of size 0. An empty body gives just that closing chunk. The chunk size
// must be above 0, or the loop would never advance; ResponseBytes checks this before calling.
std::string ChunkedCoding(const std::string& body, size_t chunk_size) {
  std::string coded;
  for (size_t at = 0; at < body.size(); at += chunk_size) {
    std::string piece = body.substr(at, chunk_size);
    char size_line[32];
    std::snprintf(size_line, sizeof(size_line), "%zx\r\n", piece.size());
    coded += size_line + piece + "\r\n";
  }
  return coded + "0\r\n\r\n";
}

std::string ResponseBytes(const Reply& reply) {
  if (!reply.raw.empty()) return reply.raw;
  std::string body = reply.chunk_size > 0
                         ? ChunkedCoding(reply.body, reply.chunk_size)
                         : reply.body;
  std::string head = reply.status_line + reply.line_end;
  if (reply.length == Reply::Length::kGiven) {
    head += "Content-Length: " + std::to_string(reply.given_length) +
            reply.line_end;
  } else if (reply.length == Reply::Length::kBodySize &&
             reply.chunk_size == 0) {
    head +=
        "Content-Length: " + std::to_string(reply.body.size()) + reply.line_end;
  }
  if (reply.chunk_size > 0) {
    head += "Transfer-Encoding: chunked" + reply.line_end;
  }
  for (const std::string& line : reply.headers) head += line + reply.line_end;
  head += reply.line_end;
  // The limit cuts the body after the headers were built from its full size. A 100-byte body with
  // a limit of 40 still announces 100, so the client sees a transfer that breaks off.
  return head + body.substr(0, reply.body_limit);
}

// The path of a request: its target up to any "?".
std::string RequestPath(const std::string& request) {
  // "GET /a/b?x=1 HTTP/1.1" gives "/a/b". A request without any blank gives an empty path.
  size_t start = request.find(' ');
  if (start == std::string::npos) return std::string();
  size_t end = request.find_first_of(" ?\r\n", start + 1);
  return request.substr(start + 1, end == std::string::npos ? std::string::npos
                                                            : end - start - 1);
}

// The reply to `request` with its Range line as `reply.ranges` says;
// `reply` itself without one, or when the range is not within the body.
Reply RangeReply(const std::string& request, const Reply& reply) {
  if (reply.ranges == Reply::Ranges::kIgnore) return reply;
  // The match is exact, including letter case, and needs a line end before it, so the text is
  // found only at the start of a header line.
  const size_t at = request.find("\r\nRange: bytes=");
  if (at == std::string::npos) return reply;
  const char* p = request.c_str() + at + std::strlen("\r\nRange: bytes=");
  char* end = nullptr;
  const size_t first = std::strtoull(p, &end, 10);
  // Both ends must be given: for "bytes=-5" strtoull reads -5 as the number and no dash follows,
  // so the whole reply is sent.
  if (end == p || *end != '-') return reply;
  p = end + 1;
  const size_t last = std::strtoull(p, &end, 10);
  if (end == p || first > last || last >= reply.body.size()) return reply;
  // The part starts from defaults, so extra headers, chunking and the ending of the full reply do
  // not carry over; only the pacing is copied here. For bytes 100 to 199 of a 1000-byte body, the
  // length is 199 - 100 + 1 = 100.
  Reply part;
  part.status_line = "HTTP/1.1 206 Partial Content";
  part.headers.push_back("Content-Range: bytes " + std::to_string(first) + "-" +
                         std::to_string(last) + "/" +
                         std::to_string(reply.body.size()));
  part.length = Reply::Length::kGiven;
  part.given_length = static_cast<int64_t>(last - first + 1);
  part.body = reply.body.substr(first, last - first + 1);
  part.drip_bytes = reply.drip_bytes;
  part.drip_pause_ms = reply.drip_pause_ms;
  if (reply.ranges == Reply::Ranges::kWrongBytes) {
    for (char& c : part.body) c = static_cast<char>(~c);
  } else if (reply.ranges == Reply::Ranges::kCutShort) {
    part.body_limit = part.body.size() / 2;
  }
  // This replaces the limit set for kCutShort. The stop is a position in the whole body: a range
  // from 100 with a stop at 150 sends 50 bytes, and one starting at or after the stop sends none.
  if (reply.range_stop != static_cast<size_t>(-1)) {
    part.body_limit = reply.range_stop > first ? reply.range_stop - first : 0;
    part.after = reply.after;
  }
  return part;
}

}  // namespace

Reply FileReply(std::string body) {
  Reply reply;
  reply.body = std::move(body);
  return reply;
}

Reply StatusReply(std::string status_line) {
  Reply reply;
  reply.status_line = std::move(status_line);
  reply.body = "no file here\n";
  return reply;
}

HttpTestServer::HttpTestServer() {
  StartSockets();
  // The listener and its port must be set before the thread starts, since Run reads the listener
  // and port() is read without a lock.
  listener_ = static_cast<intptr_t>(Listen(&port_));
  thread_ = std::thread([this] { Run(); });
}

HttpTestServer::~HttpTestServer() {
  stop_ = true;
  // The thread has to end before its listener is closed, or it could still be waiting on that
  // socket.
  thread_.join();
  CloseNative(ToNative(listener_));
  StopSockets();
}

void HttpTestServer::Serve(const std::string& path, Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_[path] = std::move(reply);
  // A new Serve call restarts the fail_for_ms period but leaves the request count alone, so
  // earlier requests for the path, even those answered 404, use up fail_first.
  served_at_[path] = Clock::now();
}

ServerEntry HttpTestServer::Entry(const std::string& path_prefix) const {
  ServerEntry entry;
  entry.host = "127.0.0.1";
  entry.address = LoopbackAddress();
  entry.port = port_;
  entry.path = path_prefix;
  return entry;
}

std::vector<std::string> HttpTestServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int HttpTestServer::RequestCount(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

void HttpTestServer::Run() {
  const auto end = Clock::now() + kLifetime;
  Native listener = ToNative(listener_);
  while (!stop_ && Clock::now() < end) {
    if (!WaitReadable(listener, 50)) continue;
    Native client = ::accept(listener, nullptr, nullptr);
    if (client == kNoSocket) continue;
    SetSendTimeout(client, kSendTimeoutSeconds);
    Answer(static_cast<intptr_t>(client));
  }
}

void HttpTestServer::Answer(intptr_t client_handle) {
  Native client = ToNative(client_handle);
  std::string request;
  const auto request_end = Clock::now() + kRequestWait;
  // A blank line in either line-end style completes the request. A client that stops early or
  // takes too long is still recorded and answered with what arrived.
  while (request.find("\r\n\r\n") == std::string::npos &&
         request.find("\n\n") == std::string::npos &&
         request.size() < kLargestRequest && !stop_ &&
         Clock::now() < request_end) {
    if (!WaitReadable(client, 50)) continue;
    char buffer[1024];
    int got = ::recv(client, buffer, sizeof(buffer), 0);
    if (got <= 0) break;
    request.append(buffer, static_cast<size_t>(got));
  }

  std::string path = RequestPath(request);
  Reply reply;
  {
    // The reply is copied under the lock and sent after it is released, so a slow or silent reply
    // does not block tests calling Serve or Requests.
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    int count = ++counts_[path];
    auto it = replies_.find(path);
    if (it == replies_.end()) {
      reply = StatusReply("HTTP/1.1 404 Not Found");
    } else if (count <= it->second.fail_first ||
               Clock::now() < served_at_[path] + std::chrono::milliseconds(
                                                     it->second.fail_for_ms)) {
      // With fail_first at 2, requests 1 and 2 end here and the third gets the real reply. The
      // replacement has default settings, so the configured pacing and ending do not apply to the
      // 503.
      reply = StatusReply("HTTP/1.1 503 Service Unavailable");
    } else {
      reply = RangeReply(request, it->second);
    }
  }

  bool sent = Send(client_handle, ResponseBytes(reply), reply);
  if (sent && reply.after == Reply::After::kSilence) {
    const auto silence_end = Clock::now() + kLongestSilence;
    while (!stop_ && Clock::now() < silence_end) {
      if (!WaitReadable(client, 50)) continue;
      char buffer[1024];
      // Whatever the client still sends is thrown away; 0 or an error means that it has gone.
      if (::recv(client, buffer, sizeof(buffer), 0) <= 0) break;
    }
  }
  if (reply.after == Reply::After::kReset) {
    // The client gets what was sent before the reset tears the connection.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Lingering with a time of 0 makes the close below send a reset instead of an orderly end.
    linger hard = {1, 0};
    ::setsockopt(client, SOL_SOCKET, SO_LINGER,
                 reinterpret_cast<const char*>(&hard), sizeof(hard));
  }
  CloseNative(client);
}

bool HttpTestServer::Send(intptr_t client_handle, const std::string& bytes,
                          const Reply& reply) {
  Native client = ToNative(client_handle);
  // Without dripping, everything is one piece. With 250 bytes in pieces of 100, the pieces end at
  // 100, 200 and 250, with a pause before the second and third.
  size_t piece = reply.drip_bytes > 0 ? reply.drip_bytes : bytes.size();
  for (size_t at = 0; at < bytes.size() && !stop_;) {
    if (at > 0 && reply.drip_pause_ms > 0) {
      std::this_thread::sleep_for(
          std::chrono::milliseconds(reply.drip_pause_ms));
    }
    size_t end = at + piece < bytes.size() ? at + piece : bytes.size();
    while (at < end) {
      size_t size = end - at < kLargestSend ? end - at : kLargestSend;
      // A send may take fewer bytes than offered, so the position moves by what was taken and the
      // loop offers the rest.
      int sent =
          ::send(client, bytes.data() + at, static_cast<int>(size), kSendFlags);
      if (sent <= 0) return false;
      at += static_cast<size_t>(sent);
    }
  }
  return !stop_;
}

int UnusedLoopbackPort() {
  StartSockets();
  int port = 0;
  // The port is free again once closed, but nothing reserves it: another process may take it
  // before the caller does.
  CloseNative(Listen(&port));
  StopSockets();
  return port;
}

uint32_t LoopbackAddress() { return htonl(INADDR_LOOPBACK); }

}  // namespace tarvolen::testing
