#ifndef TARVOLEN_NET_HTTP_BODY_H_
#define TARVOLEN_NET_HTTP_BODY_H_

#include <cstdint>

#include "net/chunked_body.h"
#include "platform/sockets.h"

namespace tarvolen {

class BodyDigest;
class BodyTap;
class TemporaryDownload;
struct FetchContext;
struct ResponseHeaders;

// One response's body after its header text: plain bytes up to the end of
// the stream, or the chunked coding. Worker thread only.
struct HttpBody {
  const FetchContext& context;
  SocketHandle socket;
  bool chunked;
  ChunkedBody chunks;
};

// Receives up to `size` body bytes into `buffer` as ReceiveWithTimeout
// does: the bytes received, 0 at the end of the body (for a chunked body,
// after its last chunk), or below 0 on a failure (a broken chunked framing
// is -4, shown as 4 in receive messages); `receive_failed` as there.
int ReceiveBodyData(HttpBody& body, char* buffer, int size,
                    bool* receive_failed);

// What the check-size comparison found.
enum class CheckBytes {
  kNoLocalCopy,  // the local file has fewer bytes; none were received
  kDiffer,       // received into `offered`, unlike the local file's
  kMatch,        // received into `offered`, equal to the local file's
  kFailed,       // the receive failed; a problem line has been reported
};

// Reads the first `check_size` bytes of `local_name` and, when there are
// that many, receives as many body bytes into `offered` (which holds
// kLargestCheckSize) and compares them. A receive that fails is the problem
// line "Warning: Error <result>:<code> receiving data from <host> (2)". A
// `check_size` over kLargestCheckSize is a fatal stop.
CheckBytes CompareCheckBytes(HttpBody& body, const char* local_name,
                             int check_size, const char* host, char* offered);

// How receiving the rest of a body ended.
enum class BodyEnd {
  kComplete,   // the stream (or the last chunk) ended it
  kBrokenOff,  // a receive failed or the chunked framing broke off; the
               // problem line "... receiving data from <host> (3)" has been
               // reported
  kRefused,    // the body passed the context's largest_body, which is the
               // problem line "Warning: Download of <local name> from <host>
               // is larger than <largest_body> bytes", or the context's
               // check disallowed its size (and reported it)
};

// Receives the rest of the body into `file`, handing every piece to
// `digest` (and to `tap` when given), and counts the bytes into `received`
// (which holds those given before) and into the reporter's download line (with
// the Content-Length of `headers` as the size when the body is not chunked).
// With a `total` of `headers` above 0, the progress is set to the percentage
// received after each piece, at most 100. With a rate limit in the context,
// each piece spends its tokens before the next is received.
BodyEnd ReceiveBodyInto(HttpBody& body, const char* local_name,
                        const char* host, const ResponseHeaders& headers,
                        TemporaryDownload& file, BodyDigest& digest,
                        int64_t* received, BodyTap* tap = nullptr);

}  // namespace tarvolen

#endif  // TARVOLEN_NET_HTTP_BODY_H_
