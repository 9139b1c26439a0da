#include "net/http_fetch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/checksum.h"
#include "net/chunked_body.h"
#include "net/download_check.h"
#include "net/server_list.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "report/reporter.h"
#include "util/launcher_version.h"
#include "util/text.h"

namespace tarvolen {

namespace {

constexpr char kRequestFormat[] =
    "GET %s%s?%d HTTP/1.1\r\n"
    "User-Agent: Tessary/%s\r\n"
    "Host: %s\r\n"
    "Pragma: no-cache\r\n"
    "Cache-Control: no-cache\r\n"
    "Accept: */*\r\n"
    "Connection: close\r\n"
    "\r\n";
constexpr int kMaxRequest = 1023;
constexpr int kMaxHeaderText = 2048;
constexpr int kBodyBuffer = 1024;
constexpr size_t kMaxWord = 255;
constexpr char kInternalError[] = "Fatal: WinSock internal error. Giving up.";

// The body's framing is broken: shown as 4 in the receive messages.
constexpr int kReceiveBadChunk = -4;

// Reads the next whitespace-delimited word from `p` into `word`, cut at 255
// characters (the rest of a longer word is skipped). Empty when none is
// left. Returns where reading stopped.
const char* ReadWord(const char* p, std::string* word) {
  while (IsSpace(*p)) ++p;
  const char* start = p;
  while (*p != '\0' && !IsSpace(*p)) ++p;
  size_t length = static_cast<size_t>(p - start);
  word->assign(start, length < kMaxWord ? length : kMaxWord);
  return p;
}

// One connection's body: plain bytes up to the end of the stream, or the
// chunked coding.
struct Body {
  const FetchContext& context;
  SocketHandle socket;
  bool chunked;
  ChunkedBody chunks;
};

// Receives body data as ReceiveWithTimeout does; a chunked body ends (0)
// after its last chunk and gives kReceiveBadChunk on broken framing.
int ReceiveBody(Body& body, char* buffer, int size, bool* receive_failed) {
  const FetchContext& context = body.context;
  for (;;) {
    *receive_failed = false;
    if (body.chunked && body.chunks.phase == ChunkedBody::Phase::kDone) {
      return 0;
    }
    if (body.chunked && body.chunks.phase == ChunkedBody::Phase::kMalformed) {
      return kReceiveBadChunk;
    }
    int result =
        ReceiveWithTimeout(context.sockets, body.socket, buffer, size,
                           context.receive_timeout_seconds, receive_failed);
    if (!body.chunked || result <= 0) return result;
    int data = DecodeChunked(body.chunks, buffer, result);
    if (data < 0) return kReceiveBadChunk;
    if (data > 0) return data;
  }
}

// The socket error code shown with a receive result.
int ErrorCode(Sockets& sockets, int result) {
  return result == kReceiveBadChunk ? 0 : sockets.LastError();
}

bool WouldBlock(Sockets& sockets, int result, bool receive_failed) {
  return result == -1 && receive_failed &&
         sockets.IsWouldBlock(sockets.LastError());
}

void WriteOrStop(const FetchContext& context, FILE* file, const char* data,
                 int size, const char* local_name) {
  if (std::fwrite(data, 1, static_cast<size_t>(size), file) !=
      static_cast<size_t>(size)) {
    FatalStop(context.reporter, "Fatal: Cannot write to %s", local_name);
  }
}

}  // namespace

int ReceiveWithTimeout(Sockets& sockets, SocketHandle socket, char* buffer,
                       int size, int seconds, bool* receive_failed) {
  if (receive_failed != nullptr) *receive_failed = false;
  switch (sockets.WaitReadable(socket, seconds)) {
    case WaitResult::kTimeout:
      return kReceiveTimedOut;
    case WaitResult::kFailed:
      return kReceiveWaitFailed;
    case WaitResult::kNotReadable:
      return kReceiveNotReadable;
    case WaitResult::kReadable:
      break;
  }
  int result = sockets.Receive(socket, buffer, size);
  if (result < 0 && receive_failed != nullptr) *receive_failed = true;
  return result;
}

ResponseHeaders ParseResponseHeaders(const char* text) {
  ResponseHeaders headers;
  std::string first;
  std::string second;
  ReadWord(ReadWord(text, &first), &second);
  if (!PrefixEqualsIgnoreCase(first.c_str(), "HTTP", 4) ||
      std::strtoll(second.c_str(), nullptr, 10) != 200) {
    return headers;
  }
  headers.accepted = true;
  for (const char* line = text; line != nullptr;) {
    ReadWord(ReadWord(line, &first), &second);
    if (EqualsIgnoreCase(first.c_str(), "Content-Length:")) {
      headers.total = std::strtoll(second.c_str(), nullptr, 10);
      headers.has_content_length = true;
    } else if (EqualsIgnoreCase(first.c_str(), "Transfer-Encoding:") &&
               EqualsIgnoreCase(second.c_str(), "chunked")) {
      headers.chunked = true;
    }
    line = std::strchr(line, '\n');
    if (line != nullptr) ++line;
  }
  return headers;
}

bool FetchFile(const FetchContext& context, const char* display_name,
               const char* local_name, const ServerEntry& server,
               int check_size) {
  Sockets& sockets = context.sockets;
  Files& files = context.files;
  Reporter& reporter = context.reporter;
  const char* host = server.host.c_str();
  const int timeout = context.receive_timeout_seconds;

  SetProgress(reporter, 0);
  SetStatus(reporter, "Downloading %s from %s", display_name, host);

  SocketHandle socket = sockets.OpenTcp();
  if (socket == kInvalidSocket) FatalStop(reporter, "%s", kInternalError);
  if (!sockets.Connect(socket, server.address, server.port)) {
    ReportProblem(reporter, "Warning: Could not connect to %s:%d", host,
                  server.port);
    sockets.Close(socket);
    return false;
  }
  if (!sockets.SetNonBlocking(socket))
    FatalStop(reporter, "%s", kInternalError);

  char request[kMaxRequest + 1];
  int length = std::snprintf(request, sizeof(request), kRequestFormat,
                             server.path.c_str(), local_name,
                             static_cast<int32_t>(context.clock.Milliseconds()),
                             kLauncherVersion, host);
  if (length < 0 || length > kMaxRequest) {
    ReportProblem(reporter, "Warning: Request for %s to %s is too long",
                  local_name, host);
    sockets.Close(socket);
    return false;
  }
  if (sockets.Send(socket, request, length) != length) {
    ReportProblem(reporter, "Warning: error sending data to %s", host);
    sockets.Close(socket);
    return false;
  }

  // Header phase: one byte at a time, so no body byte is read here.
  char header_text[kMaxHeaderText + 1];
  int stored = 0;
  int line_feeds = 0;
  bool ended = false;
  for (;;) {
    char c;
    bool receive_failed;
    int result =
        ReceiveWithTimeout(sockets, socket, &c, 1, timeout, &receive_failed);
    if (WouldBlock(sockets, result, receive_failed)) continue;
    if (result != 1) {
      ReportProblem(reporter, "Warning: Error %d:%d receiving data from %s (1)",
                    -result, sockets.LastError(), host);
      sockets.Close(socket);
      return false;
    }
    if (c == '\r') continue;
    if (stored == kMaxHeaderText) break;
    header_text[stored++] = c;
    line_feeds = c == '\n' ? line_feeds + 1 : 0;
    if (line_feeds == 2) {
      ended = true;
      break;
    }
  }
  if (!ended) {
    ReportProblem(reporter, "Warning: Bad HTTP headers from %s", host);
    sockets.Close(socket);
    return false;
  }
  header_text[stored] = '\0';
  ResponseHeaders headers = ParseResponseHeaders(header_text);
  if (!headers.accepted) {
    sockets.Close(socket);
    return false;
  }

  std::string temporary_name = std::string("TMP") + local_name;
  const char* temporary = temporary_name.c_str();
  FILE* output = files.Open(temporary, "wb");
  if (output == nullptr) {
    FatalStop(reporter, "Fatal: Cannot write to output file: %s", local_name);
  }

  Body body{context, socket, headers.chunked, {}};
  int64_t received = 0;
  if (check_size > 0) {
    if (check_size > kLargestCheckSize) {
      FatalStop(reporter, "Fatal: Launcher bug: cannot check %d bytes",
                check_size);
    }
    char existing[kLargestCheckSize];
    if (ReadExact(files, local_name, existing,
                  static_cast<size_t>(check_size))) {
      char offered[kLargestCheckSize];
      for (int i = 0; i < check_size; ++i) {
        bool receive_failed;
        int result = ReceiveBody(body, &offered[i], 1, &receive_failed);
        if (result != 1) {
          ReportProblem(reporter,
                        "Warning: Error %d:%d receiving data from %s (2)",
                        result, ErrorCode(sockets, result), host);
          std::fclose(output);
          files.Delete(temporary);
          sockets.Close(socket);
          return false;
        }
      }
      if (std::memcmp(offered, existing, static_cast<size_t>(check_size)) ==
              0 &&
          VerifyChecksumFile(files, local_name) &&
          (context.check == nullptr ||
           context.check->Accepts(local_name, local_name,
                                  DownloadCheck::Copy::kLocal))) {
        std::fclose(output);
        files.Delete(temporary);
        sockets.Close(socket);
        SetStatus(reporter, "Existing file matches download.  Skipping %s",
                  display_name);
        return true;
      }
      WriteOrStop(context, output, offered, check_size, local_name);
      received = check_size;
    }
  }

  char buffer[kBodyBuffer];
  for (;;) {
    bool receive_failed;
    int result = ReceiveBody(body, buffer, kBodyBuffer, &receive_failed);
    if (result > 0) {
      WriteOrStop(context, output, buffer, result, local_name);
      received += result;
      CountBodyBytes(reporter, context.clock.Milliseconds(), result, received,
                     headers.has_content_length && !headers.chunked
                         ? headers.total
                         : kUnknownAmount);
      if (context.check != nullptr &&
          !context.check->AllowsSize(local_name, received)) {
        std::fclose(output);
        files.Delete(temporary);
        sockets.Close(socket);
        return false;
      }
      if (headers.total > 0) {
        int64_t percent = received * 100 / headers.total;
        SetProgress(reporter, static_cast<int>(percent < 100 ? percent : 100));
      }
      continue;
    }
    bool complete = result == 0 || WouldBlock(sockets, result, receive_failed);
    if (!complete ||
        (body.chunked && body.chunks.phase != ChunkedBody::Phase::kDone)) {
      ReportProblem(reporter, "Warning: Error %d:%d receiving data from %s (3)",
                    -result, ErrorCode(sockets, result), host);
      std::fclose(output);
      sockets.Close(socket);
      return false;
    }
    break;
  }
  // Buffered data reach the disk only here: a failed close is a short write.
  if (std::fclose(output) != 0) {
    FatalStop(reporter, "Fatal: Cannot write to %s", local_name);
  }

  if (headers.has_content_length && !headers.chunked &&
      received < headers.total) {
    ReportProblem(reporter,
                  "Warning: Download of %s from %s ended after %s of %s bytes",
                  local_name, host, std::to_string(received).c_str(),
                  std::to_string(headers.total).c_str());
    files.Delete(temporary);
    sockets.Close(socket);
    return false;
  }

  if (check_size == 0 || VerifyChecksumFile(files, temporary)) {
    if (context.check != nullptr &&
        !context.check->Accepts(local_name, temporary,
                                DownloadCheck::Copy::kDownloaded)) {
      files.Delete(temporary);
      sockets.Close(socket);
      return false;
    }
    sockets.Close(socket);
    files.Delete(local_name);
    if (!files.Move(temporary, local_name)) {
      FatalStop(reporter, "Fatal: Could not move file %s", local_name);
    }
    return true;
  }
  ReportProblem(reporter, "Warning: downloaded file %s has bad checksum",
                local_name);
  files.Delete(temporary);
  sockets.Close(socket);
  return false;
}

}  // namespace tarvolen
