#ifndef TARVOLEN_NET_HTTP_FETCH_H_
#define TARVOLEN_NET_HTTP_FETCH_H_

#include <cstdint>
#include <optional>
#include <string>

#include "net/temporary_download.h"
#include "platform/sockets.h"

namespace tarvolen {

class BodyTap;
class Clock;
class DownloadCheck;
class Files;
class LocalCopyRecord;
class ObjectNames;
class RateLimit;
struct Reporter;
struct ServerEntry;

// How long the launcher waits for each piece of a response.
inline constexpr int kReceiveTimeoutSeconds = 45;

// The largest check size FetchFile compares before it downloads.
inline constexpr int kLargestCheckSize = 1024;

// What a fetch works with. Not owned; worker thread only.
struct FetchContext {
  Sockets& sockets;
  Files& files;
  Clock& clock;
  Reporter& reporter;
  int receive_timeout_seconds = kReceiveTimeoutSeconds;
  // When set, also judges every body, local copy and download (see
  // FetchFile). Null: only the archive checksum is checked.
  DownloadCheck* check = nullptr;
  // Above 0: a body that grows past this many bytes fails the fetch (see
  // FetchFile). 0: no limit.
  int64_t largest_body = 0;
  // When set, paces every body's receive loop (see RateLimit); null: bodies
  // are received as fast as they come.
  RateLimit* rate_limit = nullptr;
  // When set, asked whether a local copy whose check bytes match is known
  // to be verified, and told when one is kept (see FetchFile). Null: every
  // such local copy is read to be checked.
  LocalCopyRecord* local_copies = nullptr;
  // When set, files it gives an object path are asked for as that object
  // first, in the cacheable form (see AskForFile). Null: every file is
  // asked for by its own name in the classic form.
  const ObjectNames* objects = nullptr;
  // When true, a fetch with a check size whose local copy has that many
  // bytes asks for those bytes alone first ("Range: bytes=0-<check size -
  // 1>"; see FetchFile). False: the classic request, whose body is the
  // whole file.
  bool check_by_range = false;
  // With check_by_range: the size the server's file must have by a 206's
  // Content-Range; below 0, any size it states that holds the check bytes.
  int64_t check_file_size = -1;
  // When set, shown every body FetchFile downloads as it arrives, and told
  // how each ended (see BodyTap). Null: no one.
  BodyTap* body_tap = nullptr;
};

// Results of ReceiveWithTimeout besides those of the receive call itself.
inline constexpr int kReceiveTimedOut = -1;    // no data within the timeout
inline constexpr int kReceiveWaitFailed = -2;  // the wait itself failed
inline constexpr int kReceiveNotReadable = -3;

// Waits up to `seconds` for `socket` to become readable, then receives up to
// `size` bytes. Returns kReceiveTimedOut, kReceiveWaitFailed or
// kReceiveNotReadable, or else the receive call's result: the bytes
// received, 0 at the end of the stream, -1 when it failed (the same value as
// a timeout). `receive_failed`, when given, tells whether that -1 came from
// the receive call, whose error Sockets::LastError() then holds.
int ReceiveWithTimeout(Sockets& sockets, SocketHandle socket, char* buffer,
                       int size, int seconds, bool* receive_failed = nullptr);

// What a response's header text says.
struct ResponseHeaders {
  // The status line starts with "HTTP" (any case) and gives the status 200.
  bool accepted = false;
  // The last Content-Length, or 100000000 when there is none. Only read
  // when accepted, as are the two fields below.
  int64_t total = 100000000;
  bool has_content_length = false;
  // The last transfer coding named is "chunked" (any case): the body comes
  // in chunked framing.
  bool chunked = false;
  // The first transfer coding named that is not "chunked", cut at 255
  // characters; empty when there is none. The launcher asks for no coding,
  // so a body in such a coding is not the file.
  std::string other_coding;
};

// Reads a header text as the header phase stores it (carriage returns
// dropped, lines ending in line feeds, terminated by NUL). Words are
// whitespace-delimited and cut at 255 characters; each line's first two
// words are read from the line's start with line ends counting as
// whitespace, so a line of one word takes its second from the next line.
// A line whose first word is "Transfer-Encoding:" (any case) names
// transfer codings from its second word to the end of the line that holds
// that word: a list separated by commas and whitespace, each coding up to
// any ";" of its parameters. The codings of every such line count, in order.
ResponseHeaders ParseResponseHeaders(const char* text);

// Downloads `local_name` from `server` (GET path prefix + local name) into
// "TMP" + local name and moves it over the local file. With a `check_size`
// above 0 (24 for archives) the first that many body bytes are compared
// with the local file's, and a matching local file that passes its checksum
// is kept without downloading; a download must then pass its checksum. With
// `local_copies` in the context, a matching local file it knows to be
// verified is kept without being read (neither its checksum nor the check
// below), and every kept local file is told to it.
// With a `check` in the context, a local copy is kept only when the check
// accepts it too, a body stops as failed once the check disallows its size,
// and a download is moved into place only when the check accepts it; a
// 200 response whose Content-Length (unchunked) is not the size the check
// knows for the file ("Warning: Download of <local name> from <host> is
// <length> bytes, not <size>") fails before any body byte is read. With
// `objects` in the context, the file is asked for as AskForFile asks. A body
// past the context's `largest_body` stops as failed too, as does a 200
// response in a transfer coding other than chunked ("Warning: Download of
// <local name> from <host> is in transfer coding <coding>") before any body
// byte is read.
// With `check_by_range` in the context and a local file of at least
// `check_size` bytes, the request carries "Range: bytes=0-<check_size - 1>"
// as its one more header line. A 200 answer (Range ignored) is taken as
// the classic request's. A 206 must carry exactly those bytes of a file of
// the context's `check_file_size` (ParseRangeAnswer), else the fetch fails
// with "Warning: <host> <reason> for <local name>"; a 206 cut short fails
// as the classic check bytes do. When they match a local file that passes
// the checks above it is kept; otherwise the connection is closed and the
// file is asked for again with the classic request, whose whole body is
// the download (its first bytes are not compared again). A status other
// than 200 and 206 is a refusal as for the classic request.
// Returns true when the local file is current afterwards. A failure is
// reported as a "Warning: " problem line and returns false (a status other
// than 200 silently, but for a 5xx status through a proxy: "Warning: Proxy
// <proxy host>:<port> answered <status> for <host>"), leaving the local file as
// it was; the temporary file is deleted unless the body broke off while it was
// received. The socket is closed on every path that returns. A download's
// checksum and, with a check, its SHA-256 are computed on a helper thread while
// the body is received; a local copy is checked from its file. A fault of the
// sockets layer, the temporary file or the move is a fatal stop. Worker thread
// only.
bool FetchFile(const FetchContext& context, const char* display_name,
               const char* local_name, const ServerEntry& server,
               int check_size);

// FetchFile, but a download that passed every check is not moved into
// place: it goes into `kept`, closed under its temporary name "TMP" + local
// name, for the caller to commit (TemporaryDownload::Commit) or drop (which
// deletes it), and the local file stays as it was. `kept` stays empty when
// the fetch fails or the local copy was found current. The requests, lines
// and files are FetchFile's up to that point. Worker thread only.
bool FetchFileKeptAside(const FetchContext& context, const char* display_name,
                        const char* local_name, const ServerEntry& server,
                        int check_size, std::optional<TemporaryDownload>* kept);

}  // namespace tarvolen

#endif  // TARVOLEN_NET_HTTP_FETCH_H_
