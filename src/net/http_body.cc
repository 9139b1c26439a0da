#include "net/http_body.h"

#include <cstring>
#include <string>

#include "archive/checksum.h"
#include "net/body_digest.h"
#include "net/body_tap.h"
#include "net/http_connection.h"
#include "net/http_fetch.h"
#include "net/rate_limit.h"
#include "net/temporary_download.h"
#include "platform/clock.h"
#include "report/reporter.h"
#include "report/transfer_count.h"
#include "verify/download_check.h"

namespace tarvolen {

namespace {

// Also the largest step between two checks of the size limits in ReceiveBodyInto.
constexpr int kBodyBuffer = 1024;

// The body's framing is broken: shown as 4 in the receive messages.
constexpr int kReceiveBadChunk = -4;

// Receives body data as ReceiveWithTimeout does; a chunked body ends (0)
// after its last chunk and gives kReceiveBadChunk on broken framing, which
// includes a stream that ends (or would block) before the last chunk.
int ReceiveBody(HttpBody& body, char* buffer, int size, bool* receive_failed) {
  const FetchContext& context = body.context;
  // A received piece may hold nothing but framing. Returning its 0 data bytes would look like the
  // end of the body, so the loop receives again.
  for (;;) {
    *receive_failed = false;
    // Asked before receiving, because a server that keeps the connection open may send nothing
    // after the last chunk.
    if (body.chunked && body.chunks.phase == ChunkedBody::Phase::kDone) {
      return 0;
    }
    // DecodeChunked gives the data before a broken spot first, so the fault surfaces on the
    // following call.
    if (body.chunked && body.chunks.phase == ChunkedBody::Phase::kMalformed) {
      return kReceiveBadChunk;
    }
    int result =
        ReceiveWithTimeout(context.sockets, body.socket, buffer, size,
                           context.receive_timeout_seconds, receive_failed);
    if (!body.chunked) return result;
    if (result == 0 || IsWouldBlock(context.sockets, result, *receive_failed)) {
      *receive_failed = false;
      return kReceiveBadChunk;
    }
    if (result < 0) return result;
    int data = DecodeChunked(body.chunks, buffer, result);
    if (data < 0) return kReceiveBadChunk;
    if (data > 0) return data;
  }
}

// The socket error code shown with a receive result.
int ErrorCode(Sockets& sockets, int result) {
  // Broken framing is no socket error, and LastError would show an unrelated code.
  return result == kReceiveBadChunk ? 0 : sockets.LastError();
}

}  // namespace

int ReceiveBodyData(HttpBody& body, char* buffer, int size,
                    bool* receive_failed) {
  return ReceiveBody(body, buffer, size, receive_failed);
}

// On kNoLocalCopy nothing has been received yet. On kMatch and kDiffer, `offered` holds the first
// check_size bytes of the body, which the socket will not give again.
CheckBytes CompareCheckBytes(HttpBody& body, const char* local_name,
                             int check_size, const char* host, char* offered) {
  const FetchContext& context = body.context;
  // `existing` has room for kLargestCheckSize bytes only.
  if (check_size > kLargestCheckSize) {
    FatalStop(context.reporter, "Fatal: Launcher bug: cannot check %d bytes",
              check_size);
  }
  char existing[kLargestCheckSize];
  if (!ReadExact(context.files, local_name, existing,
                 static_cast<size_t>(check_size))) {
    return CheckBytes::kNoLocalCopy;
  }
  for (int i = 0; i < check_size; ++i) {
    bool receive_failed;
    // One byte at a time, so that no data beyond check_size is taken from the body.
    int result = ReceiveBody(body, &offered[i], 1, &receive_failed);
    // A body that ends early gives 0 and fails here as well.
    if (result != 1) {
      ReportProblem(context.reporter,
                    "Warning: Error %d:%d receiving data from %s (2)", result,
                    ErrorCode(context.sockets, result), host);
      return CheckBytes::kFailed;
    }
  }
  return std::memcmp(offered, existing, static_cast<size_t>(check_size)) == 0
             ? CheckBytes::kMatch
             : CheckBytes::kDiffer;
}

BodyEnd ReceiveBodyInto(HttpBody& body, const char* local_name,
                        const char* host, const ResponseHeaders& headers,
                        TemporaryDownload& file, BodyDigest& digest,
                        int64_t* received, BodyTap* tap) {
  const FetchContext& context = body.context;
  Sockets& sockets = context.sockets;
  const int64_t total = headers.total;
  const int64_t content_length = headers.has_content_length && !headers.chunked
                                     ? headers.total
                                     : kUnknownAmount;
  char buffer[kBodyBuffer];
  for (;;) {
    bool receive_failed;
    int result = ReceiveBody(body, buffer, kBodyBuffer, &receive_failed);
    if (result > 0) {
      file.Write(buffer, result);
      digest.Add(buffer, static_cast<size_t>(result));
      if (tap != nullptr) tap->BodyArrives(buffer, static_cast<size_t>(result));
      *received += result;
      CountBodyBytes(context.reporter, context.clock.Milliseconds(), result,
                     *received, content_length);
      if (context.rate_limit != nullptr) {
        context.rate_limit->Take(context.clock, result);
      }
      if (context.check != nullptr &&
          !context.check->AllowsSize(local_name, *received)) {
        return BodyEnd::kRefused;
      }
      if (context.largest_body > 0 && *received > context.largest_body) {
        ReportProblem(context.reporter,
                      "Warning: Download of %s from %s is larger than %s bytes",
                      local_name, host,
                      std::to_string(context.largest_body).c_str());
        return BodyEnd::kRefused;
      }
      if (total > 0) {
        int64_t percent = *received * 100 / total;
        SetProgress(context.reporter,
                    static_cast<int>(percent < 100 ? percent : 100));
      }
      continue;
    }
    if (result != 0 && !IsWouldBlock(sockets, result, receive_failed)) {
      ReportProblem(context.reporter,
                    "Warning: Error %d:%d receiving data from %s (3)", -result,
                    ErrorCode(sockets, result), host);
      return BodyEnd::kBrokenOff;
    }
    return BodyEnd::kComplete;
  }
}

}  // namespace tarvolen
