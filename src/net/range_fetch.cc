#include "net/range_fetch.h"

#include <optional>
#include <string>

#include "net/http_body.h"
#include "net/http_connection.h"
#include "net/http_fetch.h"
#include "net/object_request.h"
#include "net/rate_limit.h"
#include "net/server_list.h"
#include "platform/clock.h"
#include "report/reporter.h"
#include "report/transfer_count.h"

namespace tarvolen {

namespace {

constexpr int kBodyBuffer = 16 * 1024;

// The state of one server's attempt, across its ranges.
struct Attempt {
  const FetchContext& context;
  const RangePlan& plan;
  const char* host;
  RangeSink& sink;
  int64_t* fetched;
  int64_t attempt_bytes = 0;
};

void Count(Attempt& attempt, int piece) {
  const FetchContext& context = attempt.context;
  *attempt.fetched += piece;
  attempt.attempt_bytes += piece;
  CountBodyBytes(context.reporter, context.clock.Milliseconds(), piece,
                 attempt.attempt_bytes, attempt.plan.to_fetch);
  if (context.rate_limit != nullptr) {
    context.rate_limit->Take(context.clock, piece);
  }
  if (attempt.plan.to_fetch > 0) {
    const int64_t percent = attempt.attempt_bytes * 100 / attempt.plan.to_fetch;
    SetProgress(context.reporter,
                static_cast<int>(percent < 100 ? percent : 100));
  }
}

// Receives the body of a response for offset `first` on: exactly `length`
// bytes (-1: up to the end of the stream, which must come at `limit`
// bytes). A body of known length that is not chunked is read no further
// than its length. True when it came whole; else a problem line has been
// reported.
bool ReceiveExactly(Attempt& attempt, HttpBody& body, int64_t first,
                    int64_t length, int64_t limit) {
  const FetchContext& context = attempt.context;
  const int64_t expected = length >= 0 ? length : limit;
  // Without a length to stop at, one byte more than is left shows a body
  // that is too long.
  const bool to_the_end = length < 0 || body.chunked;
  char buffer[kBodyBuffer];
  int64_t received = 0;
  bool longer = false;
  for (;;) {
    const int64_t left = expected - received;
    if (left == 0 && !to_the_end) return true;
    const int64_t wanted = to_the_end ? left + 1 : left;
    bool receive_failed;
    const int result = ReceiveBodyData(
        body, buffer,
        static_cast<int>(wanted < kBodyBuffer ? wanted : kBodyBuffer),
        &receive_failed);
    if (result > 0) {
      if (result > left) {
        longer = true;
        break;
      }
      attempt.sink.Put(first + received, buffer, static_cast<size_t>(result));
      received += result;
      Count(attempt, result);
      continue;
    }
    // As for whole files, a would-block after a readable wait ends the body.
    if (result != 0 && !IsWouldBlock(context.sockets, result, receive_failed)) {
      ReportProblem(context.reporter,
                    "Warning: Error %d:%d receiving data from %s (3)", -result,
                    result == -4 ? 0 : context.sockets.LastError(),
                    attempt.host);
      return false;
    }
    if (received == expected) return true;
    break;
  }
  if (longer) {
    ReportProblem(context.reporter,
                  "Warning: Download of %s from %s is longer than %s bytes",
                  attempt.plan.local_name, attempt.host,
                  std::to_string(expected).c_str());
  } else {
    ReportProblem(context.reporter,
                  "Warning: Download of %s from %s ended after %s of %s bytes",
                  attempt.plan.local_name, attempt.host,
                  std::to_string(received).c_str(),
                  std::to_string(expected).c_str());
  }
  return false;
}

}  // namespace

RangeResult FetchRanges(const FetchContext& context, const RangePlan& plan,
                        const ServerEntry& server, RangeSink& sink,
                        int64_t* fetched) {
  Reporter& reporter = context.reporter;
  Attempt attempt{context, plan, server.host.c_str(), sink, fetched};
  SetProgress(reporter, 0);
  SetStatus(reporter, "Patching %s from %s", plan.display_name, attempt.host);
  // Once the server has no object, the other ranges are asked by name.
  bool by_object = true;
  for (const ByteRange& range : plan.ranges) {
    std::optional<Connection> connection;
    std::string header_text;
    if (!AskForFile(context, server, plan.local_name,
                    RangeRequestLine(range).c_str(), &by_object, &connection,
                    &header_text)) {
      return RangeResult::kFailed;
    }
    const RangeAnswer answer =
        ParseRangeAnswer(header_text.c_str(), range, plan.file_size);
    HttpBody body{context, connection->socket(), answer.chunked, {}};
    switch (answer.kind) {
      case RangeAnswer::Kind::kRefused:
        ReportProblem(reporter, "Warning: %s %s for %s", attempt.host,
                      answer.reason.c_str(), plan.local_name);
        return RangeResult::kFailed;
      case RangeAnswer::Kind::kWhole:
        if (answer.length >= 0 && answer.length != plan.file_size) {
          ReportProblem(reporter,
                        "Warning: Download of %s from %s is %s bytes, not %s",
                        plan.local_name, attempt.host,
                        std::to_string(answer.length).c_str(),
                        std::to_string(plan.file_size).c_str());
          return RangeResult::kFailed;
        }
        return ReceiveExactly(attempt, body, 0, answer.length, plan.file_size)
                   ? RangeResult::kWhole
                   : RangeResult::kFailed;
      case RangeAnswer::Kind::kPartial:
        if (!ReceiveExactly(attempt, body, range.first, range.length,
                            range.length)) {
          return RangeResult::kFailed;
        }
        break;
    }
  }
  return RangeResult::kFetched;
}

}  // namespace tarvolen
