#include "net/http_fetch.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "archive/checksum.h"
#include "net/body_digest.h"
#include "net/body_tap.h"
#include "net/byte_range.h"
#include "net/http_body.h"
#include "net/http_connection.h"
#include "net/local_copy_record.h"
#include "net/object_request.h"
#include "net/response_head.h"
#include "net/server_list.h"
#include "net/temporary_download.h"
#include "report/reporter.h"
#include "report/transfer_count.h"
#include "util/decimal.h"
#include "util/path_guard.h"
#include "util/text.h"
#include "verify/download_check.h"

namespace tarvolen {

namespace {

constexpr size_t kMaxWord = 255;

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

// Reads the transfer codings named from `p` to the end of its line into
// `codings`, separated by commas and whitespace, each up to any ";" of its
// parameters and cut at 255 characters.
void ReadTransferCodings(const char* p, TransferCodings* codings) {
  for (;;) {
    while (*p == ',' || (*p != '\n' && IsSpace(*p))) ++p;
    if (*p == '\0' || *p == '\n') return;
    if (*p == ';') {  // parameters, up to the next coding
      while (*p != '\0' && *p != '\n' && *p != ',') ++p;
      continue;
    }
    const char* start = p;
    while (*p != '\0' && *p != ',' && *p != ';' && !IsSpace(*p)) ++p;
    size_t length = static_cast<size_t>(p - start);
    codings->Add(
        std::string_view(start, length < kMaxWord ? length : kMaxWord));
  }
}

// The status code of a status line, 0 when it gives none: the word after
// the version must be exactly three digits.
int StatusOf(const char* text) {
  std::string version;
  std::string code;
  ReadWord(ReadWord(text, &version), &code);
  int64_t status = 0;
  if (!PrefixEqualsIgnoreCase(version.c_str(), "HTTP", 4) || code.size() != 3 ||
      !ParseDecimal(code, &status)) {
    return 0;
  }
  return static_cast<int>(status);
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
  // Tells a failed receive from the timeout above, as both are -1; LastError belongs to this
  // receive when the flag is set.
  if (result < 0 && receive_failed != nullptr) *receive_failed = true;
  return result;
}

// The classic reading of a head, which differs from ParseRangeAnswer's on
// purpose: words split at whitespace, not "name: value" fields, so that
// "Content-Length:" counts only with its colon attached and a line of one
// word takes its second from the next line; numbers as strtoll reads them
// (a status of "+200", "0200" or "200OK" is 200); the last Content-Length
// wins; codings split at commas and whitespace. What both readings share
// is in response_head.h: the lines, and what the codings named mean.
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
  TransferCodings codings;
  // Each line's words are read from its start on into the text after it.
  const ResponseHead head(text);
  for (std::string_view line : head.lines()) {
    const char* after_first = ReadWord(line.data(), &first);
    ReadWord(after_first, &second);
    if (EqualsIgnoreCase(first.c_str(), "Content-Length:")) {
      headers.total = std::strtoll(second.c_str(), nullptr, 10);
      headers.has_content_length = true;
    } else if (EqualsIgnoreCase(first.c_str(), "Transfer-Encoding:")) {
      while (IsSpace(*after_first)) ++after_first;  // to the second word
      ReadTransferCodings(after_first, &codings);
    }
  }
  headers.chunked = codings.chunked;
  headers.other_coding = codings.other;
  return headers;
}

namespace {

// Whether the local copy of `local_name`, whose first `check_size` bytes
// the server's `offered` equal, is kept as current.
bool KeepLocalCopy(const FetchContext& context, const char* local_name,
                   const char* offered, int check_size) {
  return KeepIfCurrent(
      context.local_copies, local_name, offered, check_size, [&] {
        return VerifyChecksumFile(context.files, local_name) &&
               (context.check == nullptr ||
                context.check->Accepts(local_name, local_name,
                                       DownloadCheck::Copy::kLocal, nullptr));
      });
}

void TellSkipped(Reporter& reporter, const char* display_name) {
  SetStatus(reporter, "Existing file matches download.  Skipping %s",
            display_name);
}

// Whether the local file has `check_size` bytes to compare, so that asking
// for those alone can spare the download.
bool HasCheckBytes(Files& files, const char* local_name, int check_size) {
  char existing[kLargestCheckSize];
  return check_size <= kLargestCheckSize &&
         ReadExact(files, local_name, existing,
                   static_cast<size_t>(check_size));
}

// What the answer 206 to a request for the check bytes alone showed.
enum class RangeCheck {
  kCurrent,  // the local copy was kept; the connection is closed
  kDiffers,  // the file is to be downloaded
  kFailed,   // a problem line says why
};

RangeCheck CheckRangeAnswer(const FetchContext& context, Connection& connection,
                            const std::string& header_text,
                            const char* display_name, const char* local_name,
                            const char* host, int check_size) {
  const RangeAnswer answer = ParseRangeAnswer(
      header_text.c_str(), ByteRange{0, check_size}, context.check_file_size);
  if (answer.kind != RangeAnswer::Kind::kPartial) {
    ReportProblem(context.reporter, "Warning: %s %s for %s", host,
                  answer.reason.c_str(), local_name);
    return RangeCheck::kFailed;
  }
  // Made (and one of an earlier run emptied) before the comparison, as by
  // the classic check.
  TemporaryDownload temporary(context.files, context.reporter, local_name);
  HttpBody body{context, connection.socket(), answer.chunked, {}};
  char offered[kLargestCheckSize];
  switch (CompareCheckBytes(body, local_name, check_size, host, offered)) {
    case CheckBytes::kFailed:
      return RangeCheck::kFailed;
    case CheckBytes::kNoLocalCopy:  // it shrank since it was looked at
    case CheckBytes::kDiffer:
      return RangeCheck::kDiffers;
    case CheckBytes::kMatch:
      break;
  }
  if (!KeepLocalCopy(context, local_name, offered, check_size)) {
    return RangeCheck::kDiffers;
  }
  temporary.Discard();
  connection.Close();
  TellSkipped(context.reporter, display_name);
  return RangeCheck::kCurrent;
}

// The classic exchange from the answer's header text on: the check bytes
// compared first when `compare` (and `check_size` above 0), then the body
// downloaded; FetchFile's, or with `kept` FetchFileKeptAside's.
bool Receive(const FetchContext& context, Connection& connection,
             const std::string& header_text, const char* display_name,
             const char* local_name, const ServerEntry& server, int check_size,
             bool compare, std::optional<TemporaryDownload>* kept) {
  Reporter& reporter = context.reporter;
  const char* host = server.host.c_str();
  ResponseHeaders headers = ParseResponseHeaders(header_text.c_str());
  if (!headers.accepted) {
    // A server's refusal is silent, but a proxy's failure is told.
    const int status = StatusOf(header_text.c_str());
    if (!server.proxy.host.empty() && status >= 500 && status <= 599) {
      ReportProblem(reporter, "Warning: Proxy %s:%d answered %d for %s",
                    server.proxy.host.c_str(), server.proxy.port, status, host);
    }
    return false;
  }
  if (!headers.other_coding.empty()) {
    ReportProblem(
        reporter, "Warning: Download of %s from %s is in transfer coding %s",
        local_name, host, PrintablePath(headers.other_coding).c_str());
    return false;
  }
  if (context.check != nullptr && headers.has_content_length &&
      !headers.chunked) {
    const int64_t known = context.check->KnownSize(local_name);
    if (known >= 0 && headers.total != known) {
      ReportProblem(reporter,
                    "Warning: Download of %s from %s is %s bytes, not %s",
                    local_name, host, std::to_string(headers.total).c_str(),
                    std::to_string(known).c_str());
      return false;
    }
  }

  TemporaryDownload temporary(context.files, reporter, local_name);
  HttpBody body{context, connection.socket(), headers.chunked, {}};
  BodyDigest digest(check_size > 0, context.check != nullptr);
  int64_t received = 0;
  char offered[kLargestCheckSize];
  if (check_size > 0 && compare) {
    CheckBytes found =
        CompareCheckBytes(body, local_name, check_size, host, offered);
    if (found == CheckBytes::kFailed) return false;
    if (found == CheckBytes::kMatch &&
        KeepLocalCopy(context, local_name, offered, check_size)) {
      temporary.Discard();
      connection.Close();
      TellSkipped(reporter, display_name);
      return true;
    }
    if (found != CheckBytes::kNoLocalCopy) {
      temporary.Write(offered, check_size);
      digest.Add(offered, static_cast<size_t>(check_size));
      received = check_size;
    }
  }
  // From here on the body is the download; its tap hears how it ends.
  BodyTap* const tap = context.body_tap;
  bool passed = false;
  struct TapEnd {
    BodyTap* tap;
    const bool& passed;
    ~TapEnd() {
      if (tap != nullptr) tap->BodyEnds(passed);
    }
  } tap_end{tap, passed};
  if (tap != nullptr) {
    tap->BodyBegins(
        headers.has_content_length && !headers.chunked ? headers.total : -1);
    if (received > 0) tap->BodyArrives(offered, static_cast<size_t>(received));
  }

  switch (ReceiveBodyInto(body, local_name, host, headers, temporary, digest,
                          &received, tap)) {
    case BodyEnd::kComplete:
      break;
    case BodyEnd::kBrokenOff:
      temporary.LeaveBehind();
      return false;
    case BodyEnd::kRefused:
      return false;
  }
  temporary.FinishWriting();

  if (headers.has_content_length && !headers.chunked &&
      received < headers.total) {
    ReportProblem(reporter,
                  "Warning: Download of %s from %s ended after %s of %s bytes",
                  local_name, host, std::to_string(received).c_str(),
                  std::to_string(headers.total).c_str());
    return false;
  }

  digest.Finish();
  if (check_size > 0 && !digest.ChecksumMatches()) {
    ReportProblem(reporter, "Warning: downloaded file %s has bad checksum",
                  local_name);
    return false;
  }
  if (context.check != nullptr &&
      !context.check->Accepts(local_name, temporary.path(),
                              DownloadCheck::Copy::kDownloaded,
                              digest.Sha256())) {
    return false;
  }
  passed = true;
  connection.Close();
  if (kept != nullptr) {
    kept->emplace(std::move(temporary));
  } else {
    temporary.Commit();
  }
  return true;
}

// FetchFile, or with `kept` FetchFileKeptAside.
bool Fetch(const FetchContext& context, const char* display_name,
           const char* local_name, const ServerEntry& server, int check_size,
           std::optional<TemporaryDownload>* kept) {
  SetProgress(context.reporter, 0);
  SetStatus(context.reporter, "Downloading %s from %s", display_name,
            server.host.c_str());

  // A 404 for the object turns this false, and later requests of this
  // fetch ask for the file by name.
  bool by_object = true;
  // The whole file, asked for as ever; its check bytes are compared first
  // when `compare`.
  auto fetch_whole = [&](bool compare) {
    std::optional<Connection> connection;
    std::string header_text;
    return AskForFile(context, server, local_name, "", &by_object, &connection,
                      &header_text) &&
           Receive(context, *connection, header_text, display_name, local_name,
                   server, check_size, compare, kept);
  };
  if (check_size <= 0 || !context.check_by_range ||
      !HasCheckBytes(context.files, local_name, check_size)) {
    return fetch_whole(true);
  }

  {
    std::optional<Connection> connection;
    std::string header_text;
    if (!AskForFile(context, server, local_name,
                    RangeRequestLine(ByteRange{0, check_size}).c_str(),
                    &by_object, &connection, &header_text)) {
      return false;
    }
    if (StatusOf(header_text.c_str()) != 206) {  // Range ignored
      return Receive(context, *connection, header_text, display_name,
                     local_name, server, check_size, true, kept);
    }
    switch (CheckRangeAnswer(context, *connection, header_text, display_name,
                             local_name, server.host.c_str(), check_size)) {
      case RangeCheck::kCurrent:
        return true;
      case RangeCheck::kFailed:
        return false;
      case RangeCheck::kDiffers:
        break;
    }
  }
  // The check bytes differ: the whole file, not compared again.
  return fetch_whole(false);
}

}  // namespace

bool FetchFile(const FetchContext& context, const char* display_name,
               const char* local_name, const ServerEntry& server,
               int check_size) {
  return Fetch(context, display_name, local_name, server, check_size, nullptr);
}

bool FetchFileKeptAside(const FetchContext& context, const char* display_name,
                        const char* local_name, const ServerEntry& server,
                        int check_size,
                        std::optional<TemporaryDownload>* kept) {
  // Empties a leftover of an earlier fetch, so that a failed fetch or a kept local copy shows as
  // empty.
  kept->reset();
  return Fetch(context, display_name, local_name, server, check_size, kept);
}

}  // namespace tarvolen
