/*
 * Runs FetchRanges against a local test server, and against a real nginx where one is installed.
 * Each test serves the same 10000-byte file as "/qar.qar" and fetches the same three ranges into a
 * string that starts out as dots. The outcome is then judged by the result, the assembled bytes,
 * the byte count, the problem lines or the requests the server saw. The fixture gives each test
 * its own world, server and context.
 */
#include "net/range_fetch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "net/http_fetch.h"
#include "net/server_list.h"
#include "tests/support/fakes.h"
#include "tests/support/http_test_server.h"
#include "tests/support/nginx_server.h"

namespace tarvolen {
namespace {

using testing::FakeWorld;
using testing::HttpTestServer;
using testing::Reply;
using testing::ScopedTempDir;

constexpr char kArchive[] = "qar.qar";

// Bytes that differ at every offset of a few kilobytes.
std::string FileBytes() {
  std::string bytes;
  // i * 7 alone repeats every 256 bytes, so data put 256 bytes off would look right. The second
  // term breaks that: offset 0 holds 0, and offset 256 holds 1792 + 1, which is 1 as a byte.
  for (int i = 0; i < 10000; ++i)
    bytes.push_back(static_cast<char>(i * 7 + i / 256));
  return bytes;
}

// The file as the sink assembled it: '.' where nothing was put.
class StringSink final : public RangeSink {
 public:
  explicit StringSink(size_t size) : bytes(size, '.') {}
  void Put(int64_t offset, const char* data, size_t size) override {
    // Overwrites in place while the data fits. Data running past the end makes the string longer,
    // so a comparison with the file fails, and an offset beyond the end throws.
    bytes.replace(static_cast<size_t>(offset), size, data, size);
  }
  std::string bytes;
};

class FetchRangesTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(world_.sockets->Startup()); }

  std::vector<std::string> Problems() const {
    const ProblemList& list = world_.reporter.problems;
    return std::vector<std::string>(list.slots, list.slots + list.count);
  }

  // The ranges take in the first byte of the file, a stretch in its middle and its last byte (9990
  // + 10 = 10000). The last number is their sum, 100 + 2000 + 10, and has to be changed along with
  // them.
  RangePlan Plan() const {
    return RangePlan{"core",
                     kArchive,
                     static_cast<int64_t>(file_.size()),
                     {{0, 100}, {4000, 2000}, {9990, 10}},
                     2110};
  }

  // The file with only the plan's ranges filled in.
  std::string Expected() const {
    std::string expected(file_.size(), '.');
    for (const ByteRange& range : Plan().ranges) {
      expected.replace(range.first, range.length,
                       file_.substr(range.first, range.length));
    }
    return expected;
  }

  ScopedTempDir dir_;
  FakeWorld world_;
  HttpTestServer server_;
  // Built from parts of world_, which therefore has to be declared before it.
  FetchContext context_{*world_.sockets, *world_.files, *world_.clock,
                        world_.reporter, 2};
  const std::string file_ = FileBytes();
};

TEST_F(FetchRangesTest, EachServerAnswerEndsAsItMust) {
  struct Case {
    const char* what;
    Reply::Ranges ranges;
    const char* status_line;
    RangeResult result;
    int64_t fetched;      // -1: as the pieces happen to come
    const char* problem;  // "" for none
    // Bytes after the file in a 200 answer without Content-Length, sent in
    // chunks of `chunk_size` when that is above 0.
    const char* appended = "";
    size_t chunk_size = 0;
  };
  // The byte counts follow from the plan: 2110 when each range is served, 10000 when the whole
  // file comes, 50 when the first range of 100 breaks off half way, and 0 when the first answer is
  // refused.
  const Case cases[] = {
      {"served", Reply::Ranges::kServe, "HTTP/1.1 200 OK",
       RangeResult::kFetched, 2110, ""},
      // The whole file instead: taken as a download, after one request.
      {"ignored", Reply::Ranges::kIgnore, "HTTP/1.1 200 OK",
       RangeResult::kWhole, 10000, ""},
      // Wrong bytes pass here: what they are is judged by the caller.
      {"wrong bytes", Reply::Ranges::kWrongBytes, "HTTP/1.1 200 OK",
       RangeResult::kFetched, 2110, ""},
      {"cut short", Reply::Ranges::kCutShort, "HTTP/1.1 200 OK",
       RangeResult::kFailed, 50,
       "Warning: Download of qar.qar from 127.0.0.1 ended after 50 of 100 "
       "bytes"},
      {"not found", Reply::Ranges::kIgnore, "HTTP/1.1 404 Not Found",
       RangeResult::kFailed, 0, "Warning: 127.0.0.1 answered 404 for qar.qar"},
      // The whole file and more: longer, not short.
      {"longer", Reply::Ranges::kIgnore, "HTTP/1.1 200 OK",
       RangeResult::kFailed, -1,
       "Warning: Download of qar.qar from 127.0.0.1 is longer than 10000 "
       "bytes",
       "more"},
      {"longer, chunked", Reply::Ranges::kIgnore, "HTTP/1.1 200 OK",
       RangeResult::kFailed, -1,
       "Warning: Download of qar.qar from 127.0.0.1 is longer than 10000 "
       "bytes",
       "more", 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The reporter is shared by the cases, and the checks below expect one line at most.
    world_.reporter.problems = ProblemList();
    Reply reply = testing::FileReply(file_ + c.appended);
    reply.status_line = c.status_line;
    reply.ranges = c.ranges;
    // With a length of 10004 announced, FetchRanges would fail on the length alone, with another
    // message and before reading the body. Without one, the body is read until it proves too long.
    if (*c.appended != '\0') reply.length = Reply::Length::kNone;
    reply.chunk_size = c.chunk_size;
    server_.Serve("/qar.qar", reply);
    StringSink sink(file_.size());
    int64_t fetched = 0;
    EXPECT_EQ(FetchRanges(context_, Plan(), server_.Entry(), sink, &fetched),
              c.result);
    // The piece that crosses the limit is not counted. If 10001 bytes came at once the count would
    // be 0; if 4000 came first, it would be at least 4000.
    if (c.fetched >= 0) {
      EXPECT_EQ(fetched, c.fetched);
    }
    const std::vector<std::string> problems = Problems();
    if (*c.problem == '\0') {
      // The message is evaluated on failure alone, when there is a first problem to print.
      EXPECT_TRUE(problems.empty()) << problems[0];
    } else {
      ASSERT_EQ(problems.size(), 1u);
      EXPECT_EQ(problems[0], c.problem);
    }
    if (c.ranges == Reply::Ranges::kServe) {
      EXPECT_EQ(sink.bytes, Expected());
    }
    if (c.result == RangeResult::kWhole) {
      EXPECT_EQ(sink.bytes, file_);
    }
    // Makes sure the server did alter the bytes; otherwise the kFetched above would not show that
    // content goes unchecked.
    if (c.ranges == Reply::Ranges::kWrongBytes) {
      EXPECT_NE(sink.bytes, Expected());
    }
  }
  EXPECT_EQ(world_.view.Text(kControlStatus), "Patching core from 127.0.0.1");
}

TEST_F(FetchRangesTest, EachRangeIsOneRequestWithItsRangeLine) {
  Reply reply = testing::FileReply(file_);
  reply.ranges = Reply::Ranges::kServe;
  server_.Serve("/qar.qar", reply);
  StringSink sink(file_.size());
  int64_t fetched = 0;
  ASSERT_EQ(FetchRanges(context_, Plan(), server_.Entry(), sink, &fetched),
            RangeResult::kFetched);
  const std::vector<std::string> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // The end of a Range is inclusive, first + length - 1: {4000, 2000} asks for 4000-5999.
  const char* lines[] = {"Range: bytes=0-99\r\n", "Range: bytes=4000-5999\r\n",
                         "Range: bytes=9990-9999\r\n"};
  for (size_t i = 0; i < 3; ++i) {
    // The Range line has to come right after the Connection line and be the last header, as the
    // final "\r\n" is the empty line that ends the request.
    EXPECT_NE(requests[i].find("\r\nConnection: close\r\n" +
                               std::string(lines[i]) + "\r\n"),
              std::string::npos)
        << requests[i];
  }
}

TEST_F(FetchRangesTest, FetchesFromRealNginx) {
  if (!testing::NginxServer::Installed()) {
    GTEST_SKIP() << "nginx is not installed";
  }
  const std::string root = dir_.path() + "/site";
  std::filesystem::create_directories(root);
  testing::WriteFileOrDie(root + "/qar.qar", file_);
  testing::NginxServer nginx;
  ASSERT_TRUE(nginx.Start(dir_.path() + "/nginx", root)) << nginx.ErrorLog();
  // Keeps the test server's host and replaces the port, so that the requests go to nginx.
  ServerEntry entry = server_.Entry();
  entry.port = nginx.port();
  StringSink sink(file_.size());
  int64_t fetched = 0;
  ASSERT_EQ(FetchRanges(context_, Plan(), entry, sink, &fetched),
            RangeResult::kFetched);
  EXPECT_EQ(sink.bytes, Expected());
  EXPECT_EQ(fetched, 2110);
  EXPECT_TRUE(Problems().empty());
}

}  // namespace
}  // namespace tarvolen
