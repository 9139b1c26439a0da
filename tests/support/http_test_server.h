#ifndef TARVOLEN_TESTS_SUPPORT_HTTP_TEST_SERVER_H_
#define TARVOLEN_TESTS_SUPPORT_HTTP_TEST_SERVER_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/server_list.h"

namespace tarvolen::testing {

// How the test server answers one path: a status line and headers, then a
// body, with faults to inject.
struct Reply {
  std::string status_line = "HTTP/1.1 200 OK";
  std::string line_end = "\r\n";     // "\n" for bare line feeds
  std::vector<std::string> headers;  // further header lines, without ends
  // Content-Length: the body's size, none, or `given_length`. A chunked
  // reply never gets one unless it is given.
  enum class Length { kBodySize, kNone, kGiven };
  Length length = Length::kBodySize;
  int64_t given_length = 0;
  std::string body;
  // When not empty, sent as it is instead of the status line, headers and
  // body above (the faults below still apply, `body_limit` excepted).
  std::string raw;
  // Above 0: the body goes in the chunked coding, in chunks of this size,
  // with "Transfer-Encoding: chunked".
  size_t chunk_size = 0;
  // Only this many bytes of the (coded) body are sent.
  size_t body_limit = static_cast<size_t>(-1);
  // What follows the last byte sent: a normal close, silence until the
  // client closes (or the server stops), or a reset (after a pause in which
  // the client can receive what was sent).
  enum class After { kClose, kSilence, kReset };
  After after = After::kClose;
  // Above 0: everything goes in pieces of this many bytes with
  // `drip_pause_ms` between them.
  size_t drip_bytes = 0;
  int drip_pause_ms = 0;
  // How a request with one "Range: bytes=F-L" line is answered: with the
  // reply above, Range ignored (kIgnore); or "206 Partial Content" with the
  // Content-Range and Content-Length of bytes F to L of `body`, which are
  // sent as they are (kServe), each inverted (kWrongBytes), or only the
  // first half of them (kCutShort).
  enum class Ranges { kIgnore, kServe, kWrongBytes, kCutShort };
  Ranges ranges = Ranges::kIgnore;
  // When set, the answer to a Range request stops before this byte of
  // `body` (its headers still announce the whole range) and `after`
  // follows: a download that stands still at a known place.
  size_t range_stop = static_cast<size_t>(-1);
  // The first this many requests for the path get "HTTP/1.1 503 Service
  // Unavailable" instead.
  int fail_first = 0;
  // Requests for the path that arrive within this many milliseconds of the
  // Serve call get that 503 too: a mirror that is back after an outage.
  int fail_for_ms = 0;
};

// A 200 reply carrying `body` with its Content-Length.
Reply FileReply(std::string body);
// A reply of just a status line (e.g. "HTTP/1.1 404 Not Found") and a short
// text body.
Reply StatusReply(std::string status_line);

// An HTTP server on 127.0.0.1 at a port of its own, answering one connection
// at a time on its own thread. Paths without a reply get 404. It records the
// raw bytes of every request. It stops when destroyed or, at the latest,
// after ten minutes; a silent connection is held for two minutes at most.
// Every method may be called from any thread.
class HttpTestServer {
 public:
  HttpTestServer();
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  // Answers requests for `path` (the request target before any "?").
  void Serve(const std::string& path, Reply reply);

  int port() const { return port_; }
  // A server entry for this server: host "127.0.0.1" and `path_prefix`.
  ServerEntry Entry(const std::string& path_prefix = "/") const;

  // The raw bytes of each request so far, in order of arrival.
  std::vector<std::string> Requests() const;
  // How many requests for `path` arrived.
  int RequestCount(const std::string& path) const;

 private:
  void Run();
  void Answer(intptr_t client);
  bool Send(intptr_t client, const std::string& bytes, const Reply& reply);

  intptr_t listener_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::map<std::string, std::chrono::steady_clock::time_point> served_at_;
  std::map<std::string, int> counts_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A loopback port that nothing listens on (free when this returns).
int UnusedLoopbackPort();

// The loopback address 127.0.0.1 in network byte order.
uint32_t LoopbackAddress();

}  // namespace tarvolen::testing

#endif  // TARVOLEN_TESTS_SUPPORT_HTTP_TEST_SERVER_H_
