// Files asked for as objects of a site's store: the cacheable request, the
// fall-back to the classic one when a server has no object, and the size
// a response announces judged before its body is read.

#include "net/object_request.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "net/http_fetch.h"
#include "net/range_fetch.h"
#include "net/server_list.h"
#include "tests/support/fakes.h"
#include "tests/support/http_test_server.h"
#include "verify/download_check.h"
#include "verify/object_names.h"

namespace tarvolen {
namespace {

using testing::FakeWorld;
using testing::FileExists;
using testing::FileReply;
using testing::HttpTestServer;
using testing::ReadFileOrDie;
using testing::Reply;
using testing::ScopedTempDir;
using testing::StatusReply;

constexpr char kLocal[] = "qarfile.qar";
constexpr char kObject[] = "objects/abc.qar";

// Gives kLocal its object; other names none.
class OneObject final : public ObjectNames {
 public:
  // The empty string is what sends AskForFile straight to the classic request.
  std::string ObjectPath(const char* local_name) const override {
    return std::string(local_name) == kLocal ? kObject : "";
  }
};

// Knows the size of every file; takes every body.
class SizeCheck final : public DownloadCheck {
 public:
  // The tests pass -1 for a file whose size is not known.
  explicit SizeCheck(int64_t size) : size_(size) {}
  bool AllowsSize(const char*, int64_t) override { return true; }
  int64_t KnownSize(const char*) override { return size_; }
  // Accepting everything means that a download refused in the size test was not refused by this
  // verdict.
  bool Accepts(const char*, const char*, Copy, const FileDigest*) override {
    return true;
  }

 private:
  const int64_t size_;
};

// The request of `path` as the launcher sends it in either form, the
// classic one with its query made "#".
std::string Request(const std::string& path, bool cacheable,
                    const std::string& range_line = "") {
  // The cacheable form has neither a query nor the two no-cache lines. `range_line` brings its own
  // line end, and the last "\r\n" is the blank line that closes the header.
  return "GET " + path + (cacheable ? "" : "?#") +
         " HTTP/1.1\r\nUser-Agent: Tessary/20081214\r\nHost: 127.0.0.1\r\n" +
         (cacheable ? "" : "Pragma: no-cache\r\nCache-Control: no-cache\r\n") +
         "Accept: */*\r\nConnection: close\r\n" + range_line + "\r\n";
}

// The requests `server` had, each query made "?#".
std::vector<std::string> RequestsOf(const HttpTestServer& server) {
  std::vector<std::string> requests = server.Requests();
  for (std::string& request : requests) {
    // Only a '?' in the request line counts, not one in a later header. "GET /qarfile.qar?x=1
    // HTTP/1.1" becomes "GET /qarfile.qar?# HTTP/1.1", so tests need not know the query. A
    // cacheable request that wrongly had a query would still show "?#" and fail the comparison.
    const size_t query = request.find('?');
    if (query != std::string::npos && query < request.find('\n')) {
      request.replace(query, request.find(' ', query) - query, "?#");
    }
  }
  return requests;
}

class ObjectRequestTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without sockets.
  void SetUp() override { ASSERT_TRUE(world_.sockets->Startup()); }

  std::vector<std::string> Problems() const {
    const ProblemList& list = world_.reporter.problems;
    return std::vector<std::string>(list.slots, list.slots + list.count);
  }

  ScopedTempDir dir_;
  FakeWorld world_;
  HttpTestServer server_;
  OneObject objects_;
  // Must stay below `world_`: members are built in the order of declaration, and this initializer
  // dereferences pointers that `world_` holds. Tests set `objects` and `check` afterwards as they
  // need them.
  FetchContext context_{*world_.sockets, *world_.files, *world_.clock,
                        world_.reporter, 2};
};

// Runs each case against its own server and compares the result, the exact requests in their
// order, the problem lines and the bytes kept on disk.
TEST_F(ObjectRequestTest, AnObjectIsAskedCacheablyAndByNameWhenMissing) {
  const std::string object_path = std::string("/") + kObject;
  const std::string file_path = std::string("/") + kLocal;
  const std::string fallback =
      "Warning: 127.0.0.1 has no object for qarfile.qar: asking for it by "
      "name";
  struct Case {
    const char* what;
    const char* local;
    bool with_objects;
    Reply object_reply;  // not served when its status line is empty
    bool fetched;
    std::vector<std::string> requests;
    std::vector<std::string> problems;
  } cases[] = {
      {"the object is there",
       kLocal,
       true,
       FileReply("object bytes"),
       true,
       {Request(object_path, true)},
       {}},
      {"no object: the classic name, asked as ever",
       kLocal,
       true,
       StatusReply("HTTP/1.1 404 Not Found"),
       true,
       {Request(object_path, true), Request(file_path, false)},
       {fallback}},
      {"another failure is the server's",
       kLocal,
       true,
       StatusReply("HTTP/1.1 503 Service Unavailable"),
       false,
       {Request(object_path, true)},
       {}},
      {"a file without an object",
       "tarvolen.lc",
       true,
       FileReply("object bytes"),
       true,
       {Request("/tarvolen.lc", false)},
       {}},
      {"no objects in the context",
       kLocal,
       false,
       FileReply("object bytes"),
       true,
       {Request(file_path, false)},
       {}},
  };
  for (Case& c : cases) {
    HttpTestServer server;
    // The object and the named files have different bodies, so the file on disk shows which path
    // was answered. The object is served even in cases that must not ask for it.
    server.Serve(object_path, c.object_reply);
    server.Serve(file_path, FileReply("named bytes"));
    server.Serve("/tarvolen.lc", FileReply("named bytes"));
    // The reporter is shared by all cases, so its list is emptied to leave only the lines of this
    // one.
    world_.reporter.problems = ProblemList();
    // Several cases fetch the same name; a file left by an earlier case must not stand in for this
    // fetch.
    std::remove(c.local);
    context_.objects = c.with_objects ? &objects_ : nullptr;
    ServerEntry entry = server.Entry();
    // The host appears both in the Host header and in the warning, so it has to be the address the
    // expected texts contain.
    entry.host = "127.0.0.1";
    EXPECT_EQ(FetchFile(context_, "core", c.local, entry, 0), c.fetched)
        << c.what;
    EXPECT_EQ(RequestsOf(server), c.requests) << c.what;
    EXPECT_EQ(Problems(), c.problems) << c.what;
    if (c.fetched) {
      // A single request for kLocal with objects at hand means the object answered. After a 404
      // there are two requests, so "named bytes" is expected, as it is for tarvolen.lc, which has
      // no object.
      const bool object = c.requests.size() == 1 && c.with_objects &&
                          std::string(c.local) == kLocal;
      EXPECT_EQ(ReadFileOrDie(c.local), object ? "object bytes" : "named bytes")
          << c.what;
    }
  }
}

// The first range meets the 404 and is asked again by name; the second must go by name at once.
// That makes three requests for two ranges, and one warning.
TEST_F(ObjectRequestTest, RangesGoByNameOnceTheServerHasNoObject) {
  const std::string bytes(1000, 'r');
  Reply named = FileReply(bytes);
  named.ranges = Reply::Ranges::kServe;
  server_.Serve(std::string("/") + kLocal, named);
  server_.Serve(std::string("/") + kObject,
                StatusReply("HTTP/1.1 404 Not Found"));
  context_.objects = &objects_;
  // Counts the bytes delivered and ignores their offsets and contents.
  struct Sink final : RangeSink {
    void Put(int64_t, const char*, size_t size) override { put += size; }
    size_t put = 0;
  } sink;
  // The ranges are offset and length: {0, 10} is asked as bytes 0-9 and {500, 20} as 500-519,
  // since 500 + 20 - 1 = 519. The final 30 is the sum of the lengths, and 1000 is the size of the
  // served body.
  RangePlan plan{"core", kLocal, 1000, {{0, 10}, {500, 20}}, 30};
  int64_t fetched = 0;
  ServerEntry entry = server_.Entry();
  entry.host = "127.0.0.1";
  EXPECT_EQ(FetchRanges(context_, plan, entry, sink, &fetched),
            RangeResult::kFetched);
  // 10 + 20 bytes: nothing from the 404 answer may reach the sink.
  EXPECT_EQ(sink.put, 30u);
  const std::string file_path = std::string("/") + kLocal;
  EXPECT_EQ(
      RequestsOf(server_),
      (std::vector<std::string>{
          Request(std::string("/") + kObject, true, "Range: bytes=0-9\r\n"),
          Request(file_path, false, "Range: bytes=0-9\r\n"),
          Request(file_path, false, "Range: bytes=500-519\r\n")}));
  EXPECT_EQ(Problems(),
            (std::vector<std::string>{"Warning: 127.0.0.1 has no object for "
                                      "qarfile.qar: asking for it by name"}));

  // With the object there, every range is asked of it, cacheably.
  Reply object = FileReply(bytes);
  object.ranges = Reply::Ranges::kServe;
  // This server has the object but no file under the local name, and its request log starts empty.
  HttpTestServer store;
  store.Serve(std::string("/") + kObject, object);
  entry = store.Entry();
  entry.host = "127.0.0.1";
  // The same plan starts with the object again: the fall-back in the call above does not carry
  // over to this one.
  EXPECT_EQ(FetchRanges(context_, plan, entry, sink, &fetched),
            RangeResult::kFetched);
  // Compared without RequestsOf, because cacheable requests have no query to even out.
  EXPECT_EQ(store.Requests(),
            (std::vector<std::string>{Request(std::string("/") + kObject, true,
                                              "Range: bytes=0-9\r\n"),
                                      Request(std::string("/") + kObject, true,
                                              "Range: bytes=500-519\r\n")}));
}

// A cache's stale copy of another size is refused on its headers alone:
// no temporary file is begun, and the check's acceptance does not save it.
TEST_F(ObjectRequestTest, AnAnnouncedSizeOtherThanTheKnownOneFails) {
  // The known sizes below lie one byte to either side of this length, so a difference of a single
  // byte must be enough to refuse.
  const std::string body(300000, 'b');
  struct Case {
    const char* what;
    int64_t known;
    // 0 sends the body with its length announced; 1000 sends it chunked, without one. The chunked
    // case then succeeds although 299999 is not the real size, since there is no announced size to
    // compare and SizeCheck accepts the body.
    size_t chunk_size;
    bool fetched;
    std::vector<std::string> problems;
  } cases[] = {
      {"the known size", 300000, 0, true, {}},
      {"larger than known",
       299999,
       0,
       false,
       {"Warning: Download of qarfile.qar from 127.0.0.1 is 300000 bytes, "
        "not 299999"}},
      {"smaller than known",
       300001,
       0,
       false,
       {"Warning: Download of qarfile.qar from 127.0.0.1 is 300000 bytes, "
        "not 300001"}},
      {"no size known", -1, 0, true, {}},
      {"chunked: no length announced", 299999, 1000, true, {}},
  };
  for (const Case& c : cases) {
    HttpTestServer server;
    Reply reply = FileReply(body);
    reply.chunk_size = c.chunk_size;
    server.Serve(std::string("/") + kLocal, reply);
    world_.reporter.problems = ProblemList();
    std::remove(kLocal);
    SizeCheck check(c.known);
    // The context holds only a pointer to this case's check, so it is set anew before each fetch
    // and the check must outlive the call.
    context_.check = &check;
    ServerEntry entry = server.Entry();
    entry.host = "127.0.0.1";
    EXPECT_EQ(FetchFile(context_, "core", kLocal, entry, 0), c.fetched)
        << c.what;
    EXPECT_EQ(Problems(), c.problems) << c.what;
    // The file was removed before the fetch, so its presence now can only come from this download.
    EXPECT_EQ(FileExists(kLocal), c.fetched) << c.what;
    // Holds for both outcomes: a download that succeeds must not leave its temporary file behind
    // either.
    EXPECT_FALSE(FileExists(std::string("TMP") + kLocal)) << c.what;
  }
}

}  // namespace
}  // namespace tarvolen
