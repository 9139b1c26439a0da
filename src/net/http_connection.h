#ifndef TARVOLEN_NET_HTTP_CONNECTION_H_
#define TARVOLEN_NET_HTTP_CONNECTION_H_

#include <string>

#include "platform/sockets.h"

namespace tarvolen {

struct FetchContext;
struct ServerEntry;

// The socket of one HTTP exchange, closed when the guard goes out of scope
// (or earlier by Close), so every return of a fetch closes it. Worker
// thread only.
class Connection {
 public:
  explicit Connection(Sockets& sockets) : sockets_(sockets) {}
  ~Connection() { Close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens a TCP socket, connects it to `server` (or to the proxy it is
  // reached through) and makes it non-blocking. A refused connection is the
  // problem line "Warning: Could not connect to <host>:<port>" (through a
  // proxy "Warning: Could not connect to proxy <proxy host>:<port>", and a
  // proxy host that cannot be resolved "Warning: Cannot find proxy host:
  // <proxy host>") and returns false; a socket that cannot be had or made
  // non-blocking is a fatal stop. Call once.
  bool Open(const FetchContext& context, const ServerEntry& server);

  SocketHandle socket() const { return socket_; }

  // Closes the socket now; later calls do nothing.
  void Close();

 private:
  Sockets& sockets_;
  SocketHandle socket_ = kInvalidSocket;
};

// How a request meets the caches on its way.
enum class RequestForm {
  // The classic request: a fresh query and the two no-cache lines, so that
  // no cache answers it.
  kFresh,
  // Neither query nor no-cache lines: for a name whose bytes never change.
  kCacheable,
};

// Sends in one call the launcher's GET of `server`'s path prefix + `name`
// (through a proxy in the absolute form "http://host[:port]/path..."),
// in the kFresh form with the clock's milliseconds as its query and the
// lines "Pragma: no-cache" and "Cache-Control: no-cache", or in the
// kCacheable form without them, `extra_lines` (whole header lines, each
// ending in "\r\n"; empty for the classic request) after the fixed ones. A
// request over 1023 characters is not sent. Either failure is a "Warning: "
// problem line and returns false.
bool SendRequest(const FetchContext& context, const Connection& connection,
                 const ServerEntry& server, const char* name,
                 const char* extra_lines,
                 RequestForm form = RequestForm::kFresh);

// Receives a response's header text one byte at a time, so that no body
// byte is read, and stores it as HeadReader keeps it (carriage returns
// dropped, up to 2048 characters ending in an empty line). A
// receive that fails is a "Warning: " problem line naming `host` and
// returns false; so is a header text that does not end within 2048 stored
// characters or 65536 bytes received (carriage returns included): "Warning:
// Bad HTTP headers from <host>".
bool ReceiveHeaderText(const FetchContext& context,
                       const Connection& connection, const char* host,
                       std::string* text);

// Whether a receive result is a would-block failure of the receive call,
// which is not an error of the stream.
bool IsWouldBlock(Sockets& sockets, int result, bool receive_failed);

}  // namespace tarvolen

#endif  // TARVOLEN_NET_HTTP_CONNECTION_H_
