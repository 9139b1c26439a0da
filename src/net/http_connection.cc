#include "net/http_connection.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "net/http_fetch.h"
#include "net/proxy.h"
#include "net/response_head.h"
#include "net/server_list.h"
#include "platform/clock.h"
#include "report/reporter.h"
#include "util/launcher_version.h"

namespace tarvolen {

namespace {

constexpr char kRequestFormat[] =
    "GET %s%s%s?%d HTTP/1.1\r\n"
    "User-Agent: Tessary/%s\r\n"
    "Host: %s\r\n"
    "Pragma: no-cache\r\n"
    "Cache-Control: no-cache\r\n"
    "Accept: */*\r\n"
    "Connection: close\r\n"
    "%s"
    "\r\n";
// The kCacheable form: no query, no no-cache lines.
constexpr char kCacheableRequestFormat[] =
    "GET %s%s%s HTTP/1.1\r\n"
    "User-Agent: Tessary/%s\r\n"
    "Host: %s\r\n"
    "Accept: */*\r\n"
    "Connection: close\r\n"
    "%s"
    "\r\n";
constexpr int kMaxRequest = 1023;
constexpr char kInternalError[] = "Fatal: WinSock internal error. Giving up.";

}  // namespace

bool Connection::Open(const FetchContext& context, const ServerEntry& server) {
  Reporter& reporter = context.reporter;
  const ProxyAddress& proxy = server.proxy;
  uint32_t proxy_address = 0;
  if (!proxy.host.empty()) {
    // A dotted address needs no lookup; Resolve is asked when ParseDotted gives kNoAddress. This
    // runs before a socket is opened, so a failed lookup has none to close.
    proxy_address = sockets_.ParseDotted(proxy.host.c_str());
    if (proxy_address == kNoAddress &&
        (!sockets_.Resolve(proxy.host.c_str(), &proxy_address) ||
         proxy_address == 0)) {
      ReportProblem(reporter, "Warning: Cannot find proxy host: %s",
                    proxy.host.c_str());
      return false;
    }
  }
  socket_ = sockets_.OpenTcp();
  if (socket_ == kInvalidSocket) FatalStop(reporter, "%s", kInternalError);
  if (!proxy.host.empty()) {
    if (!sockets_.Connect(socket_, proxy_address, proxy.port)) {
      ReportProblem(reporter, "Warning: Could not connect to proxy %s:%d",
                    proxy.host.c_str(), proxy.port);
      return false;
    }
  } else if (!sockets_.Connect(socket_, server.address, server.port)) {
    ReportProblem(reporter, "Warning: Could not connect to %s:%d",
                  server.host.c_str(), server.port);
    return false;
  }
  // Comes after the connect, since a connect on a non-blocking socket can return before it is
  // done. The receives then depend on WaitReadable for their waiting.
  if (!sockets_.SetNonBlocking(socket_)) {
    FatalStop(reporter, "%s", kInternalError);
  }
  return true;
}

void Connection::Close() {
  if (socket_ == kInvalidSocket) return;
  sockets_.Close(socket_);
  // Marks the socket as closed, so that the destructor does not close a handle again that the
  // system may have reused.
  socket_ = kInvalidSocket;
}

bool SendRequest(const FetchContext& context, const Connection& connection,
                 const ServerEntry& server, const char* name,
                 const char* extra_lines, RequestForm form) {
  const char* host = server.host.c_str();
  // Through a proxy the target names the server: "http://host[:port]".
  const std::string origin = server.proxy.host.empty()
                                 ? std::string()
                                 : AbsoluteTarget(server.host, server.port, "");
  char request[kMaxRequest + 1];
  int length =
      form == RequestForm::kCacheable
          ? std::snprintf(request, sizeof(request), kCacheableRequestFormat,
                          origin.c_str(), server.path.c_str(), name,
                          kLauncherVersion, host, extra_lines)
          : std::snprintf(request, sizeof(request), kRequestFormat,
                          origin.c_str(), server.path.c_str(), name,
                          static_cast<int32_t>(context.clock.Milliseconds()),
                          kLauncherVersion, host, extra_lines);
  if (length < 0 || length > kMaxRequest) {
    ReportProblem(context.reporter, "Warning: Request for %s to %s is too long",
                  name, host);
    return false;
  }
  if (context.sockets.Send(connection.socket(), request, length) != length) {
    ReportProblem(context.reporter, "Warning: error sending data to %s", host);
    return false;
  }
  return true;
}

bool ReceiveHeaderText(const FetchContext& context,
                       const Connection& connection, const char* host,
                       std::string* text) {
  Sockets& sockets = context.sockets;
  HeadReader head;
  for (;;) {
    char c;
    bool receive_failed;
    int result =
        ReceiveWithTimeout(sockets, connection.socket(), &c, 1,
                           context.receive_timeout_seconds, &receive_failed);
    if (IsWouldBlock(sockets, result, receive_failed)) continue;
    if (result != 1) {
      *text = head.TakeText();
      ReportProblem(context.reporter,
                    "Warning: Error %d:%d receiving data from %s (1)", -result,
                    sockets.LastError(), host);
      return false;
    }
    const HeadReader::Step step = head.Take(c);
    if (step == HeadReader::Step::kMore) continue;
    *text = head.TakeText();
    if (step == HeadReader::Step::kEnded) return true;
    ReportProblem(context.reporter, "Warning: Bad HTTP headers from %s", host);
    return false;
  }
}

bool IsWouldBlock(Sockets& sockets, int result, bool receive_failed) {
  // A timeout gives -1 too, so receive_failed is asked first; without it a leftover would-block
  // error would turn a timeout into a retry.
  return result == -1 && receive_failed &&
         sockets.IsWouldBlock(sockets.LastError());
}

}  // namespace tarvolen
