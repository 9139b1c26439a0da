/*
 * Runs whole downloads through FetchFile against a loopback HTTP server and real files, and
 * ParseResponseHeaders on header texts alone. The fixture's context sends the fetch's socket calls
 * through a wrapper that can make one of them fail and that records the sockets still open. A
 * table test goes case by case: Reset, put the local file in place, tell the server its answer,
 * fetch, then compare files, problem lines and status text. Settings that Reset leaves alone
 * (context fields, at_wait, the server's request log) carry over, so a case sets or undoes them
 * itself. A fatal stop arrives as a thrown WorkerHalted, after which the open sockets are no
 * longer checked.
 */
#include "net/http_fetch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/checksum.h"
#include "net/local_copy_record.h"
#include "net/rate_limit.h"
#include "net/server_list.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fakes.h"
#include "tests/support/faulty_files.h"
#include "tests/support/http_test_server.h"
#include "tests/support/nginx_server.h"
#include "verify/download_check.h"
#include "verify/file_digest.h"

namespace tarvolen {
namespace {

using ::testing::ElementsAre;
using testing::FakeWorld;
using testing::FileExists;
using testing::FileReply;
using testing::HttpTestServer;
using ::testing::IsEmpty;
using testing::ReadFileOrDie;
using testing::Reply;
using testing::ScopedTempDir;
using testing::StatusReply;
using testing::WorkerHalted;
using testing::WriteFileOrDie;

constexpr char kLocal[] = "tarvolen.lc";
// FetchFile's temporary name for kLocal, "TMP" put before it. Tests look for this file to tell a
// download that was cleaned up from one left behind, so it must change together with kLocal.
constexpr char kTemporary[] = "TMPtarvolen.lc";
constexpr char kOldLocal[] = "the old local copy";

// Whether `text` is `pattern`, where each "#" stands for a decimal number
// (a socket error code differs between platforms).
bool MatchesWithNumbers(const std::string& pattern, const std::string& text) {
  // Where matching stands in `text`. It moves one character for a literal and over a whole number
  // for "#", so the two strings need not be equally long: "Error 0:#" matches "Error 0:104".
  size_t t = 0;
  for (char p : pattern) {
    if (p != '#') {
      if (t >= text.size() || text[t] != p) return false;
      ++t;
      continue;
    }
    // One leading minus belongs to the number, so that codes such as -1 match too.
    if (t < text.size() && text[t] == '-') ++t;
    size_t digits = t;
    while (t < text.size() && text[t] >= '0' && text[t] <= '9') ++t;
    // A "#" needs at least one digit; an empty place or a lone minus is no match. The digits are
    // taken greedily, so a pattern with a digit right after "#" could not match.
    if (t == digits) return false;
  }
  // Text left over after the pattern is a mismatch: the pattern describes the whole line, not its
  // beginning.
  return t == text.size();
}

// Wraps MatchesWithNumbers as a matcher, so that ElementsAre can apply a pattern to a problem line
// and a failure prints the pattern it wanted.
MATCHER_P(WithCodes, pattern,
          "is \"" + std::string(pattern) + "\" (# any number)") {
  return MatchesWithNumbers(pattern, arg);
}

// The real sockets with one fault injected at the platform seam, counting
// sends and the sockets left open.
class FaultySockets final : public SocketsWrapper {
 public:
  // The first three faults strike at every call of their function while set. The later ones strike
  // once, at the wait whose number is `at_wait`.
  enum class Fault {
    kNone,
    kOpen,         // OpenTcp fails
    kNonBlocking,  // SetNonBlocking fails
    kShortSend,    // Send reports one byte fewer than asked
    // At wait number `at_wait` (0-based, counted over the whole fetch):
    kTimeout,      // the wait times out
    kWaitFailed,   // the wait fails
    kNotReadable,  // the socket is not reported readable
    // Spread over two calls: WaitReadable answers kReadable and arms would_block_next_, then the
    // next Receive returns -1 without touching the real socket.
    kWouldBlock,   // readable, but the receive fails with would-block
  };
  // The error every injected fault leaves, a would-block one, so that a
  // timeout mistaken for a would-block receive would show.
  static constexpr int kInjectedWouldBlock = 99999;

  explicit FaultySockets(Sockets& real) : SocketsWrapper(real) {}
  ~FaultySockets() override { CloseLeftovers(); }

  // Closes what a fetch that ended in a fatal stop left open.
  void CloseLeftovers() {
    // Closes through target() and not through this class's own Close, which erases from open_ and
    // would invalidate the iterator of this loop.
    for (SocketHandle s : open_) target().Close(s);
    open_.clear();
  }

  SocketHandle OpenTcp() override {
    // The real OpenTcp is not called, so the fault leaves no socket to close and none is recorded.
    if (fault == Fault::kOpen) return kInvalidSocket;
    SocketHandle s = target().OpenTcp();
    // Only a real handle is recorded; a genuine failure to open must not be counted as a leak by
    // OpenCount.
    if (s != kInvalidSocket) open_.insert(s);
    return s;
  }
  bool SetNonBlocking(SocketHandle s) override {
    // Under the fault the real call is skipped, but the socket was opened before and stays in
    // open_ until it is closed.
    return fault != Fault::kNonBlocking && target().SetNonBlocking(s);
  }
  int Send(SocketHandle s, const char* data, int size) override {
    // Counts calls, not bytes, and counts the shortened ones too, so a test can show that a
    // request went out in a single call or not at all.
    ++sends;
    // The last byte is really held back, so the count returned is true and merely one short of
    // what the caller asked for.
    if (fault == Fault::kShortSend) return target().Send(s, data, size - 1);
    return target().Send(s, data, size);
  }
  WaitResult WaitReadable(SocketHandle s, int seconds) override {
    // Forgets the last injected error, so that LastError goes back to the real layer unless this
    // very call injects one.
    injected_ = false;
    // The old value is compared, so at_wait 0 strikes the first wait. The count goes on past the
    // match, which makes the fault strike once per Reset. With kNone the match falls through to
    // the real wait.
    if (waits++ == at_wait) {
      switch (fault) {
        case Fault::kTimeout:
          return Inject(WaitResult::kTimeout);
        case Fault::kWaitFailed:
          return Inject(WaitResult::kFailed);
        case Fault::kNotReadable:
          return Inject(WaitResult::kNotReadable);
        case Fault::kWouldBlock:
          // The failure itself has to come from Receive, since ReceiveWithTimeout sets
          // `receive_failed` only for a negative receive result, not for a wait that ends badly.
          would_block_next_ = true;
          return Inject(WaitResult::kReadable);
        default:
          break;
      }
    }
    return target().WaitReadable(s, seconds);
  }
  int Receive(SocketHandle s, char* buffer, int size) override {
    if (would_block_next_) {
      // Disarmed at once, so a caller that tries again reaches the real socket and gets its byte.
      // The retry in the header phase depends on this.
      would_block_next_ = false;
      injected_ = true;
      // The same value as kReceiveTimedOut; the caller can tell the two apart only by
      // ReceiveWithTimeout's `receive_failed`.
      return -1;
    }
    injected_ = false;
    return target().Receive(s, buffer, size);
  }
  void Close(SocketHandle s) override {
    open_.erase(s);
    target().Close(s);
  }
  int LastError() override {
    // While the last wait or receive was injected, the error is 99999, which is why the expected
    // lines of such cases end their code in ":99999".
    return injected_ ? kInjectedWouldBlock : target().LastError();
  }
  bool IsWouldBlock(int error) override {
    // Accepts the injected code besides the platform's own, so code that asks this question treats
    // the injected failure as a real would-block.
    return error == kInjectedWouldBlock || target().IsWouldBlock(error);
  }

  // Sockets opened through this wrapper and not yet closed through it; after a fetch that
  // returned, the tests expect 0.
  int OpenCount() const { return static_cast<int>(open_.size()); }

  // What a test sets and reads. Reset puts `fault` and `waits` back but leaves `at_wait` and
  // `sends`, so a case that counts sends clears them first.
  Fault fault = Fault::kNone;
  int at_wait = 0;
  int sends = 0;
  int waits = 0;

 private:
  // Marks the error as injected before handing the result back, so that a LastError call right
  // after the wait gives kInjectedWouldBlock.
  WaitResult Inject(WaitResult result) {
    injected_ = true;
    return result;
  }

  std::set<SocketHandle> open_;
  // Whether the latest WaitReadable or Receive was a made-up result; it decides which error
  // LastError gives.
  bool injected_ = false;
  bool would_block_next_ = false;
};

// A checksummed file: the ChecksumHeader of `payload`, then `payload`.
std::string Archive(const std::string& payload) {
  DownloadChecksum checksum;
  checksum.Update(payload.data(), payload.size());
  // One more than the header's size for the closing NUL: the sum below reads `header` as a C
  // string, so without it the payload would be appended after stray bytes.
  char header[kChecksumHeaderSize + 1];
  checksum.Header(header);
  return header + payload;
}

// The request the launcher sends, as the download servers expect it.
std::string RequestText(const std::string& path, const std::string& name,
                        const std::string& timer, const std::string& host) {
  // `timer` is the query as text, so a caller passes the number as it should be printed. The order
  // of the lines and the blank line at the end count, because tests compare the whole request byte
  // for byte.
  return "GET " + path + name + "?" + timer +
         " HTTP/1.1\r\n"
         "User-Agent: Tessary/20081214\r\n"
         "Host: " +
         host +
         "\r\n"
         "Pragma: no-cache\r\n"
         "Cache-Control: no-cache\r\n"
         "Accept: */*\r\n"
         "Connection: close\r\n"
         "\r\n";
}

// Holds one test server, one wrapped socket layer and one context for the whole test. Tests change
// the context's fields between fetches; since it holds references, a test that needs other files
// or another clock builds a context of its own.
class FetchFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sockets_.Startup()); }

  void TearDown() override {
    // A fatal stop may leave a socket behind, which the wrapper's destructor closes. For fetches
    // that returned, an open socket is a failure.
    if (!halted_) {
      EXPECT_EQ(sockets_.OpenCount(), 0) << "a socket left open";
    }
  }

  // With the default check size 0 nothing is compared and no checksum is required, so any body
  // will do as the file.
  bool Fetch(int check_size = 0, const char* local = kLocal) {
    return FetchFile(context_, "Display", local, server_.Entry(), check_size);
  }

  // Runs a fetch that must end in a fatal stop; gives the fatal text.
  std::string FetchExpectingHalt(int check_size = 0) {
    // Set before the call, so that the socket count is skipped however the fetch ends.
    halted_ = true;
    try {
      Fetch(check_size);
    } catch (const WorkerHalted&) {
      // The fatal text is what the stop wrote to the status control last, so it is read after the
      // exception is caught.
      return world_.view.Text(kControlStatus);
    }
    // A failure that lets the function go on, because the ASSERT macros return void and cannot be
    // used in a function that returns a string.
    ADD_FAILURE() << "the fetch returned";
    return std::string();
  }

  std::vector<std::string> Problems() const {
    const ProblemList& list = world_.reporter.problems;
    // Copies just the used slots, the first `count`, so that a matcher sees the number of problem
    // lines as well as their text.
    return std::vector<std::string>(list.slots, list.slots + list.count);
  }

  // What a case of a table of checked fetches leaves: the local file, no
  // temporary file, the one problem line `problem` (WithCodes; none when
  // empty) and the status line.
  void ExpectEndOfCase(const std::string& name, const std::string& local_after,
                       const std::string& problem, const std::string& status) {
    // Also when the fetch failed: `local_after` is then the content from before the fetch, which
    // shows that a failed download never touched the local file.
    EXPECT_EQ(ReadFileOrDie(kLocal), local_after) << name;
    EXPECT_FALSE(FileExists(kTemporary)) << name;
    if (problem.empty()) {
      EXPECT_THAT(Problems(), IsEmpty()) << name;
    } else {
      EXPECT_THAT(Problems(), ElementsAre(WithCodes(problem))) << name;
    }
    EXPECT_EQ(world_.view.Text(kControlStatus), status) << name;
  }

  // Starts afresh for the next case of a table.
  void Reset() {
    // Looks for a leaked socket before CloseLeftovers below empties the record; in the other order
    // a leak would go unseen.
    if (!halted_) {
      EXPECT_EQ(sockets_.OpenCount(), 0) << "the case before left a socket";
    }
    halted_ = false;
    world_.reporter.problems = ProblemList();
    // Clears the events but not the view's texts, so a status text stays until the next one
    // replaces it. The server's replies and its request log stay too.
    world_.view.events.clear();
    // The results are ignored, as a case may have left neither file.
    std::remove(kLocal);
    std::remove(kTemporary);
    sockets_.fault = FaultySockets::Fault::kNone;
    sockets_.waits = 0;
    sockets_.CloseLeftovers();
  }

  std::vector<int> ProgressEvents() const {
    std::vector<int> positions;
    for (const std::string& event : world_.view.events) {
      // True only when the event starts with "progress=", whose 9 characters are then cut off:
      // "progress=50" gives 50.
      if (event.rfind("progress=", 0) == 0) {
        positions.push_back(std::stoi(event.substr(9)));
      }
    }
    return positions;
  }

  // The order of the members matters. sockets_ is built from world_'s socket layer and closes
  // leftovers through it when destroyed, and context_ holds references to the members above it, so
  // both must come after what they use.
  ScopedTempDir dir_;
  FakeWorld world_;
  // The millisecond counter the requests carry ("1234" in RequestText).
  testing::FakeClock clock_ = [] {
    testing::FakeClock clock;
    clock.milliseconds = 1234;
    return clock;
  }();
  FaultySockets sockets_{*world_.sockets};
  HttpTestServer server_;
  // The 2 is the receive timeout in seconds in place of the usual 45, so that an answer that falls
  // silent fails quickly.
  FetchContext context_{sockets_, *world_.files, clock_, world_.reporter, 2};
  bool halted_ = false;
};

TEST_F(FetchFileTest, SendsTheExactRequestInOneCall) {
  // The clock's 32-bit counter is printed as a signed number: up to 2147483647 as it is, above
  // that less 4294967296. So 2147483648 becomes -2147483648 and 0xFFFFFFFE (4294967294) becomes
  // -2.
  struct Case {
    uint32_t timer;
    const char* printed;
  } cases[] = {{0, "0"},
               {2147483647u, "2147483647"},
               {2147483648u, "-2147483648"},
               {0xFFFFFFFEu, "-2"}};
  ServerEntry entry = server_.Entry("/patches/");
  // This name appears in the Host line and in the status line, while the connection still reaches
  // the loopback server, so the name is not what the fetch connects by.
  entry.host = "update1.tarvolen.example";
  server_.Serve("/patches/tarvolen.lc", FileReply("command file"));
  for (const Case& c : cases) {
    Reset();
    clock_.milliseconds = c.timer;
    // Reset leaves this counter alone, so without clearing it the expectation of one send would
    // hold for the first case only.
    sockets_.sends = 0;
    ASSERT_TRUE(FetchFile(context_, "Main file", kLocal, entry, 0));
    EXPECT_EQ(server_.Requests().back(),
              RequestText("/patches/", kLocal, c.printed,
                          "update1.tarvolen.example"));
    EXPECT_EQ(sockets_.sends, 1);
  }
  // The bar goes back to 0 before the status line names file and host.
  ASSERT_GE(world_.view.events.size(), 2u);
  // Reset cleared the events at the start of the last case, so places 0 and 1 are the first two
  // events of the last fetch.
  EXPECT_EQ(world_.view.events[0], "progress=0");
  EXPECT_EQ(world_.view.events[1],
            "1006=Downloading Main file from update1.tarvolen.example");
  EXPECT_EQ(ReadFileOrDie(kLocal), "command file");
}

TEST_F(FetchFileTest, RequestsLongerThan1023CharactersAreNotSent) {
  const std::string host = "127.0.0.1";
  // The length of a request with an empty path, which is everything but the prefix. RequestText
  // writes the timer with the same digits the fixture's clock gives.
  const size_t fixed = RequestText("", kLocal, "1234", host).size();
  for (size_t length : {size_t{1023}, size_t{1024}}) {
    Reset();
    sockets_.sends = 0;
    // The two slashes account for the 2, so the prefix has length - fixed characters and the whole
    // request exactly `length`: 1023 is the longest that is sent, 1024 the first that is not.
    std::string prefix = "/" + std::string(length - fixed - 2, 'p') + "/";
    server_.Serve(prefix + kLocal, FileReply("x"));
    bool fetched =
        FetchFile(context_, "Display", kLocal, server_.Entry(prefix), 0);
    if (length == 1023) {
      EXPECT_TRUE(fetched);
      EXPECT_EQ(server_.Requests().back(),
                RequestText(prefix, kLocal, "1234", host));
      EXPECT_THAT(Problems(), IsEmpty());
    } else {
      EXPECT_FALSE(fetched);
      // The request is refused before any send call, not cut to size and sent.
      EXPECT_EQ(sockets_.sends, 0);
      EXPECT_THAT(Problems(),
                  ElementsAre("Warning: Request for tarvolen.lc to 127.0.0.1 "
                              "is too long"));
    }
  }
}

TEST(ParseResponseHeadersTest, ReadsStatusAndLastContentLength) {
  // The value `total` keeps when no Content-Length line counts, equal to the default in
  // ResponseHeaders.
  constexpr int64_t kDefault = 100000000;
  // Longer than the 255 characters a word is cut at, so its last 45 must be skipped and not be
  // read as the next word.
  const std::string long_word(300, 'x');
  // The rows pin the reading by words. "Content-Length:5" is one word and no field name, so the
  // default stays. "12abc" gives 12 and "many" gives 0, as strtoll reads them. "2000" is refused
  // because the whole number is compared with 200, and a "Content-Length:" with nothing after it
  // gives 0 but still counts as a length.
  struct Case {
    std::string text;
    bool accepted;
    int64_t total;
    bool has_length;
    bool chunked;
    // Has a default so that the rows whose codings are absent or just "chunked" can leave it out.
    std::string other_coding = "";
  } cases[] = {
      {"HTTP/1.1 200 OK\nContent-Length: 1234\n\n", true, 1234, true, false},
      {"HTTP/1.0 200 OK\n\n", true, kDefault, false, false},
      {"http/1.1 200 OK\n\n", true, kDefault, false, false},
      {"HTTPX 200\n\n", true, kDefault, false, false},
      {"HTT 200\n\n", false, kDefault, false, false},
      {"HTTP/1.1 404 Not Found\nContent-Length: 5\n\n", false, kDefault, false,
       false},
      {"HTTP/1.1 2000 OK\n\n", false, kDefault, false, false},
      {"HTTP/1.1 +200\n\n", true, kDefault, false, false},
      {"HTTP/1.1 0200\n\n", true, kDefault, false, false},
      {"HTTP/1.1 200OK\n\n", true, kDefault, false, false},
      {"HTTP/1.1\n200 OK\n\n", true, kDefault, false, false},
      {"HTTP/1.1\n\n", false, kDefault, false, false},
      {"", false, kDefault, false, false},
      {" \t HTTP/1.1   200\n\n", true, kDefault, false, false},
      {"HTTP/1.1 200 OK\ncontent-LENGTH: 77\n\n", true, 77, true, false},
      {"HTTP/1.1 200 OK\nContent-Length: 5\nContent-Length: 9\n\n", true, 9,
       true, false},
      {"HTTP/1.1 200 OK\nContent-Length:\n42\n\n", true, 42, true, false},
      {"HTTP/1.1 200 OK\nContent-Length:   -7\n\n", true, -7, true, false},
      {"HTTP/1.1 200 OK\nContent-Length: 12abc\n\n", true, 12, true, false},
      {"HTTP/1.1 200 OK\nContent-Length: many\n\n", true, 0, true, false},
      {"HTTP/1.1 200 OK\nContent-Length:\n", true, 0, true, false},
      {"HTTP/1.1 200 OK\nContent-Length:5\n\n", true, kDefault, false, false},
      {"HTTP/1.1 200 OK\nX-Note: Content-Length: 5\n\n", true, kDefault, false,
       false},
      {"HTTP/1.1 200 Content-Length: 5\n\n", true, kDefault, false, false},
      {"HTTP/1.1 200 OK\nTransfer-Encoding: Chunked\n\n", true, kDefault, false,
       true},
      {"HTTP/1.1 200 OK\nTransfer-Encoding: gzip\n\n", true, kDefault, false,
       false, "gzip"},
      // The last coding decides the framing; the first other one is kept.
      {"HTTP/1.1 200 OK\nTransfer-Encoding: gzip, chunked\n\n", true, kDefault,
       false, true, "gzip"},
      {"HTTP/1.1 200 OK\nTransfer-Encoding: chunked, gzip\n\n", true, kDefault,
       false, false, "gzip"},
      {"HTTP/1.1 200 OK\nTransfer-Encoding: x-a,x-b ,\tchunked\n\n", true,
       kDefault, false, true, "x-a"},
      {"HTTP/1.1 200 OK\nTransfer-Encoding: deflate chunked\n\n", true,
       kDefault, false, true, "deflate"},
      {"HTTP/1.1 200 OK\nTransfer-Encoding: , chunked ,\n\n", true, kDefault,
       false, true},
      {"HTTP/1.1 200 OK\nTransfer-Encoding: gzip;q=\"a b\" ;x, chunked;y\n\n",
       true, kDefault, false, true, "gzip"},
      {"HTTP/1.1 200 OK\nTRANSFER-ENCODING: gzip\nTransfer-Encoding: chunked\n"
       "Content-Length: 5\n\n",
       true, 5, true, true, "gzip"},
      {"HTTP/1.1 200 OK\nTransfer-Encoding: chunked\nTransfer-Encoding: gzip\n"
       "\n",
       true, kDefault, false, false, "gzip"},
      {"HTTP/1.1 200 OK\nTransfer-Encoding: chunked\nTransfer-Encoding: "
       "chunked\n\n",
       true, kDefault, false, true},
      // A line of one word takes its codings from the next line, as it
      // takes its second word.
      {"HTTP/1.1 200 OK\nTransfer-Encoding:\nchunked\n\n", true, kDefault,
       false, true},
      {"HTTP/1.1 200 OK\nTransfer-Encoding:\n\n", true, kDefault, false, false},
      {"HTTP/1.1 200 OK\nTransfer-Encoding:chunked\n\n", true, kDefault, false,
       false},
      {"HTTP/1.1 200 OK\nX-Note: Transfer-Encoding: gzip\n\n", true, kDefault,
       false, false},
      {"HTTP/1.1 200 Transfer-Encoding: gzip\n\n", true, kDefault, false,
       false},
      {"HTTP/1.1 404 Not Found\nTransfer-Encoding: gzip\n\n", false, kDefault,
       false, false},
      // A word past 255 characters is read cut; its rest is no word.
      {"HTTP" + long_word + " 200\n\n", true, kDefault, false, false},
      {"HTTP/1.1 200 OK\nTransfer-Encoding: " + long_word + ", chunked\n\n",
       true, kDefault, false, true, long_word.substr(0, 255)},
  };
  for (const Case& c : cases) {
    ResponseHeaders headers = ParseResponseHeaders(c.text.c_str());
    EXPECT_EQ(headers.accepted, c.accepted) << c.text;
    // The other fields have a meaning for an accepted answer only, so they are not compared for a
    // refused one.
    if (!c.accepted) continue;
    EXPECT_EQ(headers.total, c.total) << c.text;
    EXPECT_EQ(headers.has_content_length, c.has_length) << c.text;
    EXPECT_EQ(headers.chunked, c.chunked) << c.text;
    EXPECT_EQ(headers.other_coding, c.other_coding) << c.text;
  }
}

// The header of a 200 response without Content-Length, padded with
// carriage returns to `size` bytes.
std::string HeaderOfSize(size_t size) {
  // The text around the padding takes 28 + 4 bytes, so size 65536 means 65504 carriage returns;
  // `size` must be at least 32, or the subtraction below wraps. Carriage returns are received but
  // not stored, so this header reaches the limit on bytes while its stored text stays far below
  // 2048 characters.
  const std::string start = "HTTP/1.1 200 OK\r\nX-Padding: ";
  const std::string end = "\r\n\r\n";
  return start + std::string(size - start.size() - end.size(), '\r') + end;
}

// FileReply(body) with `change` applied to it.
template <typename Change>
Reply ChangedReply(const std::string& body, Change change) {
  Reply reply = FileReply(body);
  change(reply);
  return reply;
}

TEST_F(FetchFileTest, AcceptedResponsesReplaceTheLocalFile) {
  const std::string body(1000, 'b');
  // Gives a row its reply as a difference from the plain 1000-byte file, so that a row shows just
  // what is special about it.
  auto reply = [&body](auto change) { return ChangedReply(body, change); };
  struct Case {
    const char* name;
    Reply reply;
    std::string stored;
    // 100 in the rows whose body comes plain with its true Content-Length. Without a length, with
    // a length of 0 or in chunks the bar is expected to stay at 0.
    int last_progress;
  } cases[] = {
      {"plain file", FileReply(body), body, 100},
      {"HTTP/1.0", reply([](Reply& r) { r.status_line = "HTTP/1.0 200 OK"; }),
       body, 100},
      {"bare line feeds", reply([](Reply& r) { r.line_end = "\n"; }), body,
       100},
      {"no Content-Length",
       reply([](Reply& r) { r.length = Reply::Length::kNone; }), body, 0},
      {"Content-Length 0 with data", reply([](Reply& r) {
         // A length smaller than the body is no failure: Receive reports only a body shorter than
         // its Content-Length, and 1000 bytes are not fewer than 0, so all of them are stored.
         r.length = Reply::Length::kGiven;
         r.given_length = 0;
       }),
       body, 0},
      {"cut off without Content-Length", reply([](Reply& r) {
         // Without a Content-Length the end of the stream is the only end there is, so the 300
         // bytes that came are taken as the whole file.
         r.length = Reply::Length::kNone;
         r.body_limit = 300;
       }),
       body.substr(0, 300), 0},
      {"chunked", reply([](Reply& r) { r.chunk_size = 70; }), body, 0},
      {"dripped", reply([](Reply& r) {
         // The body comes in small pieces with pauses between them, so it takes many receives, and
         // none of the pauses may be taken for its end.
         r.drip_bytes = 97;
         r.drip_pause_ms = 2;
       }),
       body, 100},
      {"other headers", reply([](Reply& r) {
         r.headers = {"Server: test", "Content-Type: text/plain"};
       }),
       body, 100},
      {"header of 65536 bytes with carriage returns",
       reply([&body](Reply& r) { r.raw = HeaderOfSize(65536) + body; }), body,
       0},
      {"chunk-size lines of 4096 bytes", reply([&body](Reply& r) {
         r.length = Reply::Length::kNone;
         r.headers = {"Transfer-Encoding: chunked"};
         // Both size lines are 4096 bytes long with their line end: 4091 zeros + "3e8" + 2, and
         // 4093 zeros + "0" + 2. Hexadecimal 3e8 is 1000, the length of the body, and the second
         // line is the closing chunk of size 0.
         r.body = std::string(4091, '0') + "3e8\r\n" + body + "\r\n" +
                  std::string(4093, '0') + "0\r\n\r\n";
       }),
       body, 0},
  };
  for (const Case& c : cases) {
    Reset();
    WriteFileOrDie(kLocal, kOldLocal);
    server_.Serve("/tarvolen.lc", c.reply);
    EXPECT_TRUE(Fetch()) << c.name;
    EXPECT_EQ(ReadFileOrDie(kLocal), c.stored) << c.name;
    EXPECT_FALSE(FileExists(kTemporary)) << c.name;
    EXPECT_THAT(Problems(), IsEmpty()) << c.name;
    std::vector<int> progress = ProgressEvents();
    // Stops the test here when there is no event, since front() and back() on an empty vector are
    // undefined.
    ASSERT_FALSE(progress.empty());
    // The 0 is set before the request goes out, so the bar starts afresh with each file.
    EXPECT_EQ(progress.front(), 0) << c.name;
    EXPECT_EQ(progress.back(), c.last_progress) << c.name;
  }
}

TEST_F(FetchFileTest, FailedFetchesKeepTheLocalFile) {
  const std::string body(100, 'b');
  auto reply = [&body](auto change) { return ChangedReply(body, change); };
  // A line "Error <result>:<code> ... (<phase>)" names the phase last: 1 the headers, 2 the
  // compared bytes, 3 the body. The results in these rows are 0 for an end of stream, 1 for a
  // timeout and 4 for chunked framing that is wrong or cut off, the last with code 0 instead of a
  // socket error.
  struct Case {
    const char* name;
    Reply reply;
    std::optional<std::string> problem;    // a pattern; none: no problem
    // An empty string means an empty file was left, no value that there is none. Receive leaves
    // the file behind when the body breaks off, while a plain end of stream before the
    // Content-Length deletes it.
    std::optional<std::string> temporary;  // what is left, if anything
  } cases[] = {
      {"404", StatusReply("HTTP/1.1 404 Not Found"), std::nullopt,
       std::nullopt},
      {"headers past 2048 characters", reply([](Reply& r) {
         // Over 2048 characters that are all stored, so the limit on stored text ends this header
         // long before the one on received bytes.
         r.headers = {"X-Padding: " + std::string(2100, 'p')};
       }),
       "Warning: Bad HTTP headers from 127.0.0.1", std::nullopt},
      {"end of stream in the headers",
       reply([](Reply& r) { r.raw = "HTTP/1.1 200 OK\r\nContent-Le"; }),
       "Warning: Error 0:# receiving data from 127.0.0.1 (1)", std::nullopt},
      // Some socket layers tell a reset as an end of stream.
      {"reset in the headers", reply([](Reply& r) {
         r.raw = "HTTP/1.1 200 OK\r\nContent-Le";
         r.after = Reply::After::kReset;
       }),
       "Warning: Error #:# receiving data from 127.0.0.1 (1)", std::nullopt},
      {"silence in the headers", reply([](Reply& r) {
         r.raw = "HTTP/1.1 200 OK\r\n";
         r.after = Reply::After::kSilence;
       }),
       "Warning: Error 1:# receiving data from 127.0.0.1 (1)", std::nullopt},
      {"body shorter than its Content-Length",
       reply([](Reply& r) { r.body_limit = 10; }),
       "Warning: Download of tarvolen.lc from 127.0.0.1 ended after 10 "
       "of 100 bytes",
       std::nullopt},
      {"silence after the headers", reply([](Reply& r) {
         // The headers arrive whole and no body byte follows. The temporary file is made before
         // the body is waited for, so it is left behind with nothing in it.
         r.body_limit = 0;
         r.after = Reply::After::kSilence;
       }),
       "Warning: Error 1:# receiving data from 127.0.0.1 (3)", ""},
      {"silence inside the body", reply([](Reply& r) {
         r.body_limit = 30;
         r.after = Reply::After::kSilence;
       }),
       "Warning: Error 1:# receiving data from 127.0.0.1 (3)",
       body.substr(0, 30)},
      {"malformed chunk", reply([](Reply& r) {
         r.length = Reply::Length::kNone;
         r.headers = {"Transfer-Encoding: chunked"};
         // One good chunk of 4 bytes, then "zz" where a hexadecimal size should stand. The good
         // chunk has been written by then, so "abcd" is what stays in the temporary file.
         r.body = "4\r\nabcd\r\nzz\r\nmore";
       }),
       "Warning: Error 4:0 receiving data from 127.0.0.1 (3)", "abcd"},
      {"chunked body cut off", reply([](Reply& r) {
         // The cut falls inside the second chunk of 20, so the first chunk alone is in the
         // temporary file.
         r.chunk_size = 20;
         r.body_limit = 30;
       }),
       "Warning: Error 4:0 receiving data from 127.0.0.1 (3)",
       body.substr(0, 20)},
      {"chunked body without its last chunk", reply([](Reply& r) {
         r.length = Reply::Length::kNone;
         r.headers = {"Transfer-Encoding: chunked"};
         // The stream ends neatly after a whole chunk, but a chunked body ends only with a chunk
         // of size 0, so this is a body broken off and not a short file.
         r.body = "4\r\nabcd\r\n";
       }),
       "Warning: Error 4:0 receiving data from 127.0.0.1 (3)", "abcd"},
      {"chunk-size line past 4096 bytes", reply([](Reply& r) {
         r.length = Reply::Length::kNone;
         r.headers = {"Transfer-Encoding: chunked"};
         // The size line never ends and the server then falls silent. Result 4 and not 1 shows
         // that the length of the line stopped the fetch, not the timeout.
         r.body = "4\r\nabcd\r\n" + std::string(100000, '0');
         r.after = Reply::After::kSilence;
       }),
       "Warning: Error 4:0 receiving data from 127.0.0.1 (3)", "abcd"},
      {"gzip", reply([](Reply& r) { r.headers = {"Transfer-Encoding: gzip"}; }),
       "Warning: Download of tarvolen.lc from 127.0.0.1 is in transfer "
       "coding gzip",
       std::nullopt},
      {"gzip, then chunked", reply([](Reply& r) {
         // The last coding is "chunked", so the framing could be read, but the data inside would
         // still be in gzip. Receive looks at the other coding before it makes a temporary file,
         // so none is left.
         r.chunk_size = 20;
         r.headers = {"Transfer-Encoding: gzip, chunked"};
       }),
       "Warning: Download of tarvolen.lc from 127.0.0.1 is in transfer "
       "coding gzip",
       std::nullopt},
      {"a coding of unprintable bytes",
       reply([](Reply& r) { r.headers = {"Transfer-Encoding: x\x1b[2J\x7f"}; }),
       "Warning: Download of tarvolen.lc from 127.0.0.1 is in transfer "
       "coding x\\x1b[2J\\x7f",
       std::nullopt},
      {"header past 65536 bytes with carriage returns",
       reply([](Reply& r) { r.raw = HeaderOfSize(65537) + "body"; }),
       "Warning: Bad HTTP headers from 127.0.0.1", std::nullopt},
      {"header of carriage returns without end", reply([](Reply& r) {
         // The stored text stays at the 15 characters of the status line however much arrives, so
         // only the limit on received bytes can end this header. The silence afterwards would turn
         // a missing limit into a timeout line.
         r.raw = "HTTP/1.1 200 OK" + std::string(200000, '\r');
         r.after = Reply::After::kSilence;
       }),
       "Warning: Bad HTTP headers from 127.0.0.1", std::nullopt},
  };
  for (const Case& c : cases) {
    Reset();
    WriteFileOrDie(kLocal, kOldLocal);
    server_.Serve("/tarvolen.lc", c.reply);
    // The rows that fall silent wait this time out in full, so it is cut to a second. Reset does
    // not set it back.
    context_.receive_timeout_seconds = 1;
    EXPECT_FALSE(Fetch()) << c.name;
    EXPECT_EQ(ReadFileOrDie(kLocal), kOldLocal) << c.name;
    if (c.problem) {
      EXPECT_THAT(Problems(), ElementsAre(WithCodes(*c.problem))) << c.name;
    } else {
      EXPECT_THAT(Problems(), IsEmpty()) << c.name;
    }
    if (c.temporary) {
      // Compares the content, not just the presence: what stays behind is exactly the body bytes
      // that were received and decoded.
      EXPECT_EQ(ReadFileOrDie(kTemporary), *c.temporary) << c.name;
    } else {
      EXPECT_FALSE(FileExists(kTemporary)) << c.name;
    }
  }
}

TEST_F(FetchFileTest, ABodyPastTheLargestSizeFails) {
  constexpr int64_t kLargest = 5000;
  const std::string at_limit(kLargest, 'a');
  const std::string past_limit(kLargest + 1, 'p');
  // Chunks of 999 do not divide 5000 evenly, so the limit is not reached at the end of a
  // full-sized chunk, and it must count body bytes without the framing around them.
  auto chunked = [](Reply& r) { r.chunk_size = 999; };
  auto endless = [](Reply& r) {
    // Nothing announces the size and the stream does not end after its 4000000 bytes, so the count
    // of received bytes is the one thing that can stop this fetch with the expected line.
    r.length = Reply::Length::kNone;
    r.after = Reply::After::kSilence;
  };
  struct Case {
    const char* name;
    Reply reply;
    int check_size;
    bool fetched;
  } cases[] = {
      {"at the limit", FileReply(at_limit), 0, true},
      {"at the limit, chunked", ChangedReply(at_limit, chunked), 0, true},
      {"one byte past", FileReply(past_limit), 0, false},
      {"one byte past, chunked", ChangedReply(past_limit, chunked), 0, false},
      {"one byte past, the compared bytes counted", FileReply(past_limit),
       kChecksumHeaderSize, false},
      {"without end or Content-Length",
       ChangedReply(std::string(4000000, 'e'), endless), 0, false},
  };
  for (const Case& c : cases) {
    Reset();
    // Differs from every offered body in its first bytes.
    WriteFileOrDie(kLocal, kOldLocal);
    server_.Serve("/tarvolen.lc", c.reply);
    context_.largest_body = kLargest;
    EXPECT_EQ(Fetch(c.check_size), c.fetched) << c.name;
    // Back to "no limit" after each fetch, as Reset leaves the context's fields alone.
    context_.largest_body = 0;
    EXPECT_EQ(ReadFileOrDie(kLocal), c.fetched ? at_limit : kOldLocal)
        << c.name;
    // Holds for the failures too: a body refused for its size is deleted, unlike one that broke
    // off while it was received.
    EXPECT_FALSE(FileExists(kTemporary)) << c.name;
    if (c.fetched) {
      EXPECT_THAT(Problems(), IsEmpty()) << c.name;
    } else {
      EXPECT_THAT(Problems(), ElementsAre("Warning: Download of tarvolen.lc "
                                          "from 127.0.0.1 is larger than "
                                          "5000 bytes"))
          << c.name;
    }
  }
}

TEST_F(FetchFileTest, RefusedConnectionIsAProblem) {
  ServerEntry entry = server_.Entry();
  // A port on which nothing listens, so the connection is refused at once. The line must name this
  // port and not the test server's.
  entry.port = testing::UnusedLoopbackPort();
  EXPECT_FALSE(FetchFile(context_, "Display", kLocal, entry, 0));
  EXPECT_THAT(Problems(), ElementsAre("Warning: Could not connect to "
                                      "127.0.0.1:" +
                                      std::to_string(entry.port)));
  EXPECT_EQ(server_.Requests().size(), 0u);
}

// `server_` as the proxy of a server that is reached by name only.
ServerEntry ThroughProxy(const ServerEntry& proxy, const std::string& host,
                         int port, const std::string& path) {
  // Only the port is taken from `proxy`, as the test server listens on 127.0.0.1. The server's own
  // host need not resolve, because the connection is made to the proxy.
  ServerEntry entry;
  entry.host = host;
  entry.port = port;
  entry.path = path;
  entry.proxy = ProxyAddress{"127.0.0.1", proxy.port};
  return entry;
}

TEST_F(FetchFileTest, ThroughAProxyTheRequestNamesTheServerInFull) {
  // Port 80 is the default of "http" and is left out of the target; any other port is written, 443
  // too, since the scheme stays "http".
  struct Case {
    const char* host;
    int port;
    const char* target;
  } cases[] = {
      {"update1.tarvolen.example", 80,
       "http://update1.tarvolen.example/patches/"},
      {"mirror.example", 8080, "http://mirror.example:8080/patches/"},
      {"192.0.2.10", 443, "http://192.0.2.10:443/patches/"},
  };
  for (const Case& c : cases) {
    Reset();
    sockets_.sends = 0;
    // The server finds a reply by the request's target, so for a proxy request it is stored under
    // the full address and not under a path.
    server_.Serve(std::string(c.target) + kLocal, FileReply("by proxy"));
    const ServerEntry entry =
        ThroughProxy(server_.Entry(), c.host, c.port, "/patches/");
    ASSERT_TRUE(FetchFile(context_, "Main file", kLocal, entry, 0)) << c.host;
    EXPECT_EQ(server_.Requests().back(),
              RequestText(c.target, kLocal, "1234", c.host));
    EXPECT_EQ(sockets_.sends, 1);
    // The status line names the server the file comes from, not the proxy in between.
    EXPECT_EQ(world_.view.events[1],
              std::string("1006=Downloading Main file from ") + c.host);
    EXPECT_EQ(ReadFileOrDie(kLocal), "by proxy");
  }
}

TEST_F(FetchFileTest, AProxyThatRefusesOrFailsIsAProblemNamingIt) {
  const std::string target = "http://mirror.example/tarvolen.lc";
  const ServerEntry entry =
      ThroughProxy(server_.Entry(), "mirror.example", 80, "/");
  const std::string proxy = "127.0.0.1:" + std::to_string(entry.proxy.port);
  // A status from 500 to 599 is told as the proxy's failure; a 404 is an answer about the file and
  // stays silent. "5000" and "502x" have four characters, so StatusOf gives 0 and they are silent
  // as well, while the tab after 599 ends the word as a space would.
  struct Case {
    const char* status_line;
    const char* status;  // told in the problem line; null: silent
  } cases[] = {
      {"HTTP/1.0 500 Unable to connect", "500"},
      {"HTTP/1.1 599\tOdd", "599"},
      {"HTTP/1.1 404 Not Found", nullptr},
      // No status: one is exactly three digits.
      {"HTTP/1.0 5000 Unable to connect", nullptr},
      {"HTTP/1.0 502x Bad Gateway", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status_line);
    Reset();
    server_.Serve(target, StatusReply(c.status_line));
    EXPECT_FALSE(FetchFile(context_, "Display", kLocal, entry, 0));
    if (c.status != nullptr) {
      EXPECT_THAT(Problems(),
                  ElementsAre("Warning: Proxy " + proxy + " answered " +
                              c.status + " for mirror.example"));
    } else {
      EXPECT_THAT(Problems(), IsEmpty());
    }
  }

  // From here on the proxy itself is out of reach, which ends the fetch before a request is sent.
  // The line then names the proxy and not mirror.example.
  Reset();
  ServerEntry refused = entry;
  refused.proxy.port = testing::UnusedLoopbackPort();
  EXPECT_FALSE(FetchFile(context_, "Display", kLocal, refused, 0));
  EXPECT_THAT(Problems(),
              ElementsAre("Warning: Could not connect to proxy 127.0.0.1:" +
                          std::to_string(refused.proxy.port)));

  Reset();
  ServerEntry unknown = entry;
  // The ending ".invalid" is reserved so that it never resolves, which makes the lookup fail on
  // any machine.
  unknown.proxy.host = "proxy.invalid";
  EXPECT_FALSE(FetchFile(context_, "Display", kLocal, unknown, 0));
  EXPECT_THAT(Problems(),
              ElementsAre("Warning: Cannot find proxy host: proxy.invalid"));
  // Only the cases above reached the proxy.
  EXPECT_EQ(server_.RequestCount(target), static_cast<int>(std::size(cases)));
}

TEST_F(FetchFileTest, ArchivesAreComparedBeforeTheyAreDownloaded) {
  const std::string current = Archive("the current archive, version 2");
  const std::string older = Archive("an older archive, version 1");
  std::string damaged = current;
  // Changes one bit of the last payload byte ("2" becomes "3"). The 24 header bytes stay the same,
  // so the check bytes match and only the checksum over the payload can find the damage.
  damaged.back() ^= 1;
  // The server's header with a body that fails it: taking this for a
  // download would end in a bad checksum.
  const std::string same_header_other_body =
      current.substr(0, kChecksumHeaderSize) + "not what the header says";
  struct Case {
    const char* name;
    std::optional<std::string> local;
    Reply reply;
    bool fetched;
    std::string local_after;
    std::string problem;  // "#" any number; empty: none
    const char* status;
  } cases[] = {
      {"current local copy is kept", current, FileReply(same_header_other_body),
       true, current, "", "Existing file matches download.  Skipping Display"},
      {"current local copy is kept, chunked", current,
       [&] {
         Reply r = FileReply(same_header_other_body);
         // With chunks of 5 the 24 compared bytes reach into the fifth chunk, so the comparison
         // has to read through the framing like the download does.
         r.chunk_size = 5;
         return r;
       }(),
       true, current, "", "Existing file matches download.  Skipping Display"},
      {"damaged local copy", damaged, FileReply(current), true, current, "",
       "Downloading Display from 127.0.0.1"},
      {"older local copy", older, FileReply(current), true, current, "",
       "Downloading Display from 127.0.0.1"},
      {"local copy shorter than 24 bytes", current.substr(0, 23),
       FileReply(current), true, current, "",
       "Downloading Display from 127.0.0.1"},
      {"no local copy", std::nullopt, FileReply(current), true, current, "",
       "Downloading Display from 127.0.0.1"},
      {"chunked download", older,
       [&] {
         Reply r = FileReply(current);
         r.chunk_size = 7;
         return r;
       }(),
       true, current, "", "Downloading Display from 127.0.0.1"},
      {"bad checksum", older, FileReply(damaged), false, older,
       "Warning: downloaded file tarvolen.lc has bad checksum",
       "Downloading Display from 127.0.0.1"},
      {"end of stream in the compared bytes", older,
       [&] {
         Reply r = FileReply(current);
         // Ends inside the 24 compared bytes, hence phase 2 in the line. The temporary file
         // already exists by then and has to be deleted.
         r.body_limit = 10;
         return r;
       }(),
       false, older, "Warning: Error 0:# receiving data from 127.0.0.1 (2)",
       "Downloading Display from 127.0.0.1"},
      {"body shorter than its Content-Length", older,
       [&] {
         Reply r = FileReply(current);
         // Past the 24 compared bytes, which count as received, so 16 more arrive and the line
         // says 40. The length is judged before the checksum, so that the shorter body is told as
         // such and not as a bad checksum.
         r.body_limit = 40;
         return r;
       }(),
       false, older,
       "Warning: Download of tarvolen.lc from 127.0.0.1 ended after "
       "40 of 54 bytes",
       "Downloading Display from 127.0.0.1"},
  };
  // The 24 bytes of the header and 30 of the payload. The expected line "40 of 54 bytes" is
  // written out, so a changed payload should fail here first.
  ASSERT_EQ(current.size(), 54u);
  for (const Case& c : cases) {
    Reset();
    if (c.local) WriteFileOrDie(kLocal, *c.local);
    server_.Serve("/tarvolen.lc", c.reply);
    EXPECT_EQ(Fetch(kChecksumHeaderSize), c.fetched) << c.name;
    ExpectEndOfCase(c.name, c.local_after, c.problem, c.status);
    // For a copy that was kept the bar shows just the 0 from the start of the fetch, as no body
    // was downloaded. A row without a local file compares unequal here.
    if (c.fetched && c.local == current) {
      EXPECT_THAT(ProgressEvents(), ElementsAre(0)) << c.name;
    }
  }
}

// A check at the seam that allows and accepts everything, recording the
// digest it is given with each copy it judges.
class RecordingCheck final : public DownloadCheck {
 public:
  // Holds its own copy of the digest, because Accepts gets a pointer that need not outlive the
  // call. No value stands for a null pointer, which is what Receive's comparison passes for a
  // local copy.
  struct Judged {
    Copy copy;
    std::optional<FileDigest> digest;
  };
  // Never stops a body for its size, so that the outcome of a test does not depend on this check.
  bool AllowsSize(const char*, int64_t) override { return true; }
  bool Accepts(const char*, const char*, Copy copy,
               const FileDigest* digest) override {
    judged.push_back({copy, digest == nullptr
                                ? std::nullopt
                                : std::optional<FileDigest>(*digest)});
    return true;
  }
  std::vector<Judged> judged;
};

TEST_F(FetchFileTest, TheCheckGetsTheDigestOfTheBytesMovedIntoPlace) {
  // Longer than the digest's blocks, so the receive runs ahead of it.
  const std::string current = Archive(std::string(700000, 'n') + "2");
  const std::string older = Archive(std::string(700000, 'o') + "1");
  // The rows differ in how the bytes reach the digest: all from the body, the 24 compared bytes
  // first and the rest after them, out of chunks, and with check size 0, where the SHA-256 is
  // wanted but no checksum.
  struct Case {
    const char* name;
    std::optional<std::string> local;
    int check_size;
    size_t chunk_size;  // 0: not chunked
  } cases[] = {
      {"no local copy", std::nullopt, kChecksumHeaderSize, 0},
      {"older local copy: compared bytes, then the rest", older,
       kChecksumHeaderSize, 0},
      {"chunked", older, kChecksumHeaderSize, 1000},
      {"no check size", older, 0, 0},
  };
  for (const Case& c : cases) {
    Reset();
    if (c.local) WriteFileOrDie(kLocal, *c.local);
    Reply reply = FileReply(current);
    reply.chunk_size = c.chunk_size;
    server_.Serve("/tarvolen.lc", reply);
    RecordingCheck check;
    context_.check = &check;
    EXPECT_TRUE(Fetch(c.check_size)) << c.name;
    // `check` ends with this turn of the loop, so the context must not keep its address.
    context_.check = nullptr;
    FileDigest stored;
    // Reads the digest from the file in place, independently of the one computed during the
    // download, so a byte that was written but not digested, or the other way round, shows up
    // below.
    ASSERT_TRUE(DigestFile(*world_.files, kLocal, &stored)) << c.name;
    EXPECT_EQ(ReadFileOrDie(kLocal), current) << c.name;
    // Judged once, as the download. The header of the older copy differs, so the local copy is
    // turned down before the check is asked about it.
    ASSERT_EQ(check.judged.size(), 1u) << c.name;
    const RecordingCheck::Judged& download = check.judged[0];
    EXPECT_EQ(download.copy, DownloadCheck::Copy::kDownloaded) << c.name;
    ASSERT_TRUE(download.digest) << c.name;
    EXPECT_EQ(*download.digest, stored) << c.name;
  }
}

// A record at the seam that knows the local copy as verified or not, and
// keeps what it is asked and told.
class RecordingLocalCopies final : public LocalCopyRecord {
 public:
  explicit RecordingLocalCopies(bool known) : known_(known) {}
  bool KnownVerified(const char* local_name, const char* check_bytes,
                     int check_size) override {
    // The check bytes come with a size and are not a C string, so they are copied by length.
    asked.push_back(std::string(local_name) + ": " +
                    std::string(check_bytes, check_size));
    // The same answer for every file, so a row chooses what the record claims to know.
    return known_;
  }
  // Told when a local copy is kept, whether the record knew it or it passed the checks. A row that
  // ends in a download expects nothing here.
  void Kept(const char* local_name, const char* check_bytes,
            int check_size) override {
    kept.push_back(std::string(local_name) + ": " +
                   std::string(check_bytes, check_size));
  }
  std::vector<std::string> asked;
  std::vector<std::string> kept;

 private:
  const bool known_;
};

// A local copy the record knows is kept without being read: neither its
// checksum nor the download check judges it, so even a damaged body passes.
// One it does not know is checked as before. Either way a kept copy is told.
TEST_F(FetchFileTest, ALocalCopyKnownVerifiedIsKeptUnread) {
  const std::string current = Archive("the current archive, version 2");
  const std::string older = Archive("an older archive, version 1");
  std::string same_header = current;
  same_header.back() ^= 1;  // fails the checksum
  const std::string header = current.substr(0, kChecksumHeaderSize);
  // In the third row the local copy fails its checksum, and KeepLocalCopy then does not ask the
  // check at all, so the one judgement is that of the download. In the last row the check bytes
  // differ, so the record is not even asked although it would say yes.
  struct Case {
    const char* name;
    std::string local;
    bool known;
    std::string local_after;
    size_t judged;  // by the download check
    bool asked;
    bool kept;
  } cases[] = {
      {"known, body unread", same_header, true, same_header, 0, true, true},
      {"not known, checked", current, false, current, 1, true, true},
      {"not known, damaged: downloaded", same_header, false, current, 1, true,
       false},
      {"another header: downloaded", older, true, current, 1, false, false},
  };
  for (const Case& c : cases) {
    Reset();
    WriteFileOrDie(kLocal, c.local);
    server_.Serve("/tarvolen.lc", FileReply(current));
    RecordingCheck check;
    RecordingLocalCopies copies(c.known);
    context_.check = &check;
    context_.local_copies = &copies;
    EXPECT_TRUE(Fetch(kChecksumHeaderSize)) << c.name;
    // Both objects end with this turn of the loop; pointers left in the context would dangle.
    context_.check = nullptr;
    context_.local_copies = nullptr;
    EXPECT_EQ(ReadFileOrDie(kLocal), c.local_after) << c.name;
    EXPECT_EQ(check.judged.size(), c.judged) << c.name;
    // The record is given the local name and the server's 24 check bytes. In the rows where it is
    // asked these equal the local file's first bytes.
    const std::string told = std::string(kLocal) + ": " + header;
    EXPECT_EQ(copies.asked, c.asked ? std::vector<std::string>{told}
                                    : std::vector<std::string>{})
        << c.name;
    EXPECT_EQ(copies.kept, c.kept ? std::vector<std::string>{told}
                                  : std::vector<std::string>{})
        << c.name;
  }
}

// A raw 206 answer with `content_range`, its Content-Length and `body`.
Reply PartialReply(const std::string& content_range, const std::string& body) {
  Reply reply;
  // The Content-Length is that of `body`, so the range is the one thing wrong with such an answer,
  // and the fetch must fail on it.
  reply.raw =
      "HTTP/1.1 206 Partial Content\r\nContent-Range: " + content_range +
      "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return reply;
}

// With check_by_range, an archive's first request asks for its check bytes
// alone and is otherwise the classic one; a 206 that matches keeps the local
// copy, one that differs is followed by the classic request for the whole
// archive; a 200 (Range ignored) is read as the classic answer; a 206 of
// other bytes, of a file of another size or cut short fails the fetch.
// Without check_by_range, or without check bytes in the local copy, the
// request is the classic one, byte for byte.
TEST_F(FetchFileTest, TheCheckBytesAloneAreAskedForByRange) {
  const std::string current = Archive("the current archive, version 2");
  const std::string older = Archive("an older archive, version 1");
  std::string damaged = current;
  damaged.back() ^= 1;
  const std::string same_header_other_body =
      current.substr(0, kChecksumHeaderSize) + "not what the header says";
  ASSERT_EQ(current.size(), 54u);
  const std::string check_bytes = current.substr(0, kChecksumHeaderSize);
  // Lets the server honor a Range line for this reply. A row that uses its reply without this
  // shows a server that ignores the line and answers 200.
  auto ranged = [](Reply reply) {
    reply.ranges = Reply::Ranges::kServe;
    return reply;
  };
  constexpr char kSkipped[] =
      "Existing file matches download.  Skipping Display";
  constexpr char kDownloading[] = "Downloading Display from 127.0.0.1";
  // A plain 206 fetch costs one request when the copy is kept ("R") and two when it is not ("RC").
  // After a 200 the same answer is read on as the download, so it stays at "R". "C" alone means
  // that no range was asked for.
  struct Case {
    const char* name;
    bool by_range;
    // Below 0 the size in the answer is free, as long as it holds the check bytes: "0-23/20" is
    // refused even then. With 54 given, "0-23/55" is refused although its 24 bytes are the right
    // ones.
    int64_t file_size;  // the context's check_file_size
    std::optional<std::string> local;
    Reply reply;
    const char* requests;  // each request: 'R' with the Range line, 'C' classic
    bool fetched;
    std::string local_after;
    std::string problem;  // "#" any number; empty: none
    const char* status;
  } cases[] = {
      {"206, current copy kept", true, -1, current, ranged(FileReply(current)),
       "R", true, current, "", kSkipped},
      {"206 of the listed size, current copy kept", true, 54, current,
       ranged(FileReply(current)), "R", true, current, "", kSkipped},
      {"206, older copy: the archive asked for again", true, 54, older,
       ranged(FileReply(current)), "RC", true, current, "", kDownloading},
      {"206, same header but damaged copy: asked for again", true, -1, damaged,
       ranged(FileReply(current)), "RC", true, current, "", kDownloading},
      {"200 ignoring Range, current copy kept", true, 54, current,
       FileReply(same_header_other_body), "R", true, current, "", kSkipped},
      {"200 ignoring Range, older copy: that answer is the download", true, 54,
       older, FileReply(current), "R", true, current, "", kDownloading},
      {"206 of other bytes", true, -1, older,
       PartialReply("bytes 1-24/54", current.substr(1, 24)), "R", false, older,
       "Warning: 127.0.0.1 sent bytes 1-24/54 for bytes 0-23 for tarvolen.lc",
       kDownloading},
      {"206 of a file of another size", true, 54, current,
       PartialReply("bytes 0-23/55", check_bytes), "R", false, current,
       "Warning: 127.0.0.1 sent bytes 0-23/55 for bytes 0-23/54 for "
       "tarvolen.lc",
       kDownloading},
      {"206 of a file too small for the check", true, -1, current,
       PartialReply("bytes 0-23/20", check_bytes), "R", false, current,
       "Warning: 127.0.0.1 sent bytes 0-23/20 for bytes 0-23 for tarvolen.lc",
       kDownloading},
      {"206 cut short", true, -1, current,
       [&] {
         Reply r = ranged(FileReply(current));
         r.ranges = Reply::Ranges::kCutShort;
         return r;
       }(),
       "R", false, current,
       "Warning: Error 0:# receiving data from 127.0.0.1 (2)", kDownloading},
      {"404 to the check: silent", true, -1, older,
       StatusReply("HTTP/1.1 404 Not Found"), "R", false, older, "",
       kDownloading},
      {"local copy shorter than the check: classic request", true, 54,
       current.substr(0, 23), ranged(FileReply(current)), "C", true, current,
       "", kDownloading},
      {"no local copy: classic request", true, 54, std::nullopt,
       ranged(FileReply(current)), "C", true, current, "", kDownloading},
      {"without check_by_range: classic request", false, 54, older,
       ranged(FileReply(current)), "C", true, current, "", kDownloading},
      {"without check_by_range, current copy kept", false, 54, current,
       ranged(FileReply(same_header_other_body)), "C", true, current, "",
       kSkipped},
  };
  const std::string classic = RequestText("/", kLocal, "1234", "127.0.0.1");
  // Drops the 2 characters of the closing blank line, adds the Range line and closes the header
  // again. The range counts from 0 and includes its last byte, so 24 check bytes are 0-23.
  const std::string with_range =
      classic.substr(0, classic.size() - 2) + "Range: bytes=0-23\r\n\r\n";
  for (const Case& c : cases) {
    Reset();
    if (c.local) WriteFileOrDie(kLocal, *c.local);
    server_.Serve("/tarvolen.lc", c.reply);
    context_.check_by_range = c.by_range;
    context_.check_file_size = c.file_size;
    // The server's log runs on through the whole test, so a case compares only the requests added
    // after this point, in their order.
    const size_t before = server_.Requests().size();
    EXPECT_EQ(Fetch(kChecksumHeaderSize), c.fetched) << c.name;
    // Set back so that a later fetch with this context is the classic one. check_file_size may
    // stay, as it is read only together with check_by_range.
    context_.check_by_range = false;
    std::vector<std::string> expected;
    for (const char* r = c.requests; *r != '\0'; ++r) {
      expected.push_back(*r == 'R' ? with_range : classic);
    }
    const std::vector<std::string> requests = server_.Requests();
    EXPECT_EQ(
        std::vector<std::string>(requests.begin() + before, requests.end()),
        expected)
        << c.name;
    ExpectEndOfCase(c.name, c.local_after, c.problem, c.status);
  }
}

TEST_F(FetchFileTest, ReceiveResultsAtEachPhase) {
  using Fault = FaultySockets::Fault;
  const std::string older = Archive("an older archive, version 1");
  const std::string current = Archive("the current archive, version 2");
  // Kept as short as a header can be, without a Content-Length and with bare line feeds, so that
  // the number of waits in each phase is known.
  Reply reply = FileReply(current);
  reply.status_line = "HTTP/1.1 200 OK";
  reply.line_end = "\n";
  reply.length = Reply::Length::kNone;
  // Waits 0..16 read "HTTP/1.1 200 OK\n\n", 17..40 the compared bytes.
  constexpr int kFirstHeaderWait = 0;
  // The status line has 15 characters and two line feeds follow. With one wait for each byte that
  // makes 17 waits, 0 to 16.
  constexpr int kFirstCompareWait = 17;
  // 17 + 24 = 41, the compared bytes being read one at a time as well. With check size 0 there are
  // none, and wait 17 is the first of the body.
  constexpr int kFirstBodyWait = 41;
  // The same fault means different things by phase. A would-block is tried again in the headers,
  // fails the fetch in the compared bytes and ends the body. Phases 1 and 3 print the results of
  // ReceiveWithTimeout without their minus sign (timeout 1, failed wait 2, not readable 3), while
  // phase 2 prints them as they are, such as -3.
  struct Case {
    const char* name;
    Fault fault;
    int at_wait;
    int check_size;
    bool fetched;
    std::string local_after;
    const char* problem;  // empty: none
    bool temporary_left;
  } cases[] = {
      {"would-block in the headers is retried", Fault::kWouldBlock,
       kFirstHeaderWait, 24, true, current, "", false},
      {"timeout in the headers", Fault::kTimeout, kFirstHeaderWait, 24, false,
       older, "Warning: Error 1:99999 receiving data from 127.0.0.1 (1)",
       false},
      {"failed wait in the headers", Fault::kWaitFailed, kFirstHeaderWait + 5,
       24, false, older,
       "Warning: Error 2:99999 receiving data from 127.0.0.1 (1)", false},
      {"not readable in the headers", Fault::kNotReadable, kFirstHeaderWait, 24,
       false, older, "Warning: Error 3:99999 receiving data from 127.0.0.1 (1)",
       false},
      {"would-block in the compared bytes", Fault::kWouldBlock,
       kFirstCompareWait, 24, false, older,
       "Warning: Error -1:99999 receiving data from 127.0.0.1 (2)", false},
      {"not readable in the compared bytes", Fault::kNotReadable,
       kFirstCompareWait + 3, 24, false, older,
       "Warning: Error -3:99999 receiving data from 127.0.0.1 (2)", false},
      {"would-block ends the body", Fault::kWouldBlock, kFirstBodyWait, 24,
       false, older, "Warning: downloaded file tarvolen.lc has bad checksum",
       false},
      {"would-block ends a command file", Fault::kWouldBlock, kFirstCompareWait,
       0, true, "", "", false},
      {"timeout in the body", Fault::kTimeout, kFirstBodyWait, 24, false, older,
       "Warning: Error 1:99999 receiving data from 127.0.0.1 (3)", true},
      {"failed wait in the body", Fault::kWaitFailed, kFirstBodyWait, 24, false,
       older, "Warning: Error 2:99999 receiving data from 127.0.0.1 (3)", true},
      {"not readable in the body", Fault::kNotReadable, kFirstBodyWait, 24,
       false, older, "Warning: Error 3:99999 receiving data from 127.0.0.1 (3)",
       true},
  };
  server_.Serve("/tarvolen.lc", reply);
  for (const Case& c : cases) {
    Reset();
    // Its 24 header bytes differ from the server's, so a fetch with a check size goes through all
    // three phases before it can end.
    WriteFileOrDie(kLocal, older);
    // Set after Reset, which clears the fault and the count of waits that at_wait refers to.
    sockets_.fault = c.fault;
    sockets_.at_wait = c.at_wait;
    EXPECT_EQ(Fetch(c.check_size), c.fetched) << c.name;
    EXPECT_EQ(ReadFileOrDie(kLocal), c.local_after) << c.name;
    if (*c.problem == '\0') {
      EXPECT_THAT(Problems(), IsEmpty()) << c.name;
    } else {
      EXPECT_THAT(Problems(), ElementsAre(c.problem)) << c.name;
    }
    EXPECT_EQ(FileExists(kTemporary), c.temporary_left) << c.name;
  }
}

TEST_F(FetchFileTest, ShortSendIsAProblem) {
  server_.Serve("/tarvolen.lc", FileReply("x"));
  // The server gets all but the last byte of the request, and the fetch must give up at once
  // instead of waiting for an answer.
  sockets_.fault = FaultySockets::Fault::kShortSend;
  EXPECT_FALSE(Fetch());
  EXPECT_THAT(Problems(),
              ElementsAre("Warning: error sending data to 127.0.0.1"));
}

TEST_F(FetchFileTest, FaultsOfSocketsFilesAndCallerStopTheWorker) {
  using Fault = FaultySockets::Fault;
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    Fault fault;
    // A folder under kTemporary keeps the download from being opened, and one under kLocal lets it
    // finish but keeps the file from being moved into place, so the two stop at different steps.
    const char* directory;  // made in the way of the download, if any
    // 1025 is one more than kLargestCheckSize, the size of the buffer that holds the offered
    // bytes, so the fetch must stop before it reads that many.
    int check_size;
    const char* fatal;
  } cases[] = {
      {"no socket", Fault::kOpen, nullptr, 0,
       "Fatal: WinSock internal error. Giving up."},
      {"no non-blocking mode", Fault::kNonBlocking, nullptr, 0,
       "Fatal: WinSock internal error. Giving up."},
      {"temporary file cannot be made", Fault::kNone, kTemporary, 0,
       "Fatal: Cannot write to output file: tarvolen.lc"},
      {"check size past 1024", Fault::kNone, nullptr, 1025,
       "Fatal: Launcher bug: cannot check 1025 bytes"},
      {"local name taken by a folder", Fault::kNone, kLocal, 0,
       "Fatal: Could not move file tarvolen.lc"},
  };
  server_.Serve("/tarvolen.lc", FileReply(Archive("payload")));
  for (const Case& c : cases) {
    Reset();
    std::error_code error;
    // The case before may have made a folder, which std::remove in Reset does not delete on every
    // platform. The form with an error code does not throw.
    fs::remove_all(kLocal, error);
    fs::remove_all(kTemporary, error);
    if (c.directory != nullptr) fs::create_directory(c.directory);
    sockets_.fault = c.fault;
    EXPECT_EQ(FetchExpectingHalt(c.check_size), c.fatal) << c.name;
    // The line breaks on both sides make sure the text stands in the log as a line of its own, not
    // as part of a longer one.
    EXPECT_THAT(world_.MainLog(),
                ::testing::HasSubstr(std::string("\n") + c.fatal + "\n"))
        << c.name;
  }
}

TEST_F(FetchFileTest, FailedWritesStopTheWorker) {
  // On Linux, writing to this device fails as if the disk were full; where it is missing the test
  // is skipped, and the test after this one covers the same stop with injected faults.
  if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  testing::FullDeviceFiles files(*world_.files, kTemporary);
  // A context of its own, because the fixture's holds a reference to the real files and cannot be
  // pointed at others.
  FetchContext context{sockets_, files, clock_, world_.reporter, 2};
  // Small enough to sit in the stream's buffer until the file is closed.
  for (size_t size : {size_t{10}, size_t{200000}}) {
    server_.Serve("/tarvolen.lc", FileReply(std::string(size, 'd')));
    halted_ = true;
    EXPECT_THROW(FetchFile(context, "Display", kLocal, server_.Entry(), 0),
                 WorkerHalted)
        << size;
    EXPECT_EQ(world_.view.Text(kControlStatus),
              "Fatal: Cannot write to tarvolen.lc")
        << size;
  }
}

// The same on every platform, with the disk's faults injected: a write that
// fails or comes short, or data that never reach the disk at the close.
TEST_F(FetchFileTest, AFailingDiskStopsTheWorker) {
  using Shows = testing::FullDiskShows;
  // With check size 4 the first write is that of the four compared bytes, since the local copy
  // starts with "o" and the body with "d". The later writes carry the rest of the body.
  struct Case {
    const char* what;
    int check_size;
    testing::DiskFault fault;
  } cases[] = {
      {"the first write fails", 0, {1, -1, Shows::kAtWrite}},
      {"the write of the compared bytes fails", 4, {1, -1, Shows::kAtWrite}},
      {"a later write fails", 4, {3, -1, Shows::kAtWrite}},
      {"the disk fills", 0, {0, 5000, Shows::kAtWrite}},
      {"buffered data are lost at the close", 0, {0, 5000, Shows::kAtClose}},
  };
  // Larger than the 5000 bytes at which the disk is full in two of the cases, so the body cannot
  // fit.
  server_.Serve("/tarvolen.lc", FileReply(std::string(20000, 'd')));
  for (const Case& c : cases) {
    Reset();
    // The expected text is the same in all cases and Reset leaves the view's texts alone, so
    // without this line the text of the case before could satisfy the next one.
    world_.view.texts.clear();
    // A local copy whose first bytes differ from the offered ones.
    WriteFileOrDie(kLocal, std::string(30, 'o'));
    // Made anew for each case, so that a fault starts from a fresh state.
    testing::FaultyFiles files(*world_.files, c.fault);
    FetchContext context{sockets_, files, clock_, world_.reporter, 2};
    halted_ = true;
    EXPECT_THROW(
        FetchFile(context, "Display", kLocal, server_.Entry(), c.check_size),
        WorkerHalted)
        << c.what;
    EXPECT_EQ(world_.view.Text(kControlStatus),
              "Fatal: Cannot write to tarvolen.lc")
        << c.what;
  }
}

TEST_F(FetchFileTest, ProgressOfALargeBodyIsComputedIn64Bits) {
  // 25 MB: received x 100 passes 2^31 on the way.
  const std::string body(25000000, 'L');
  server_.Serve("/tarvolen.lc", FileReply(body));
  ASSERT_TRUE(Fetch());
  std::vector<int> progress = ProgressEvents();
  for (size_t i = 1; i < progress.size(); ++i) {
    ASSERT_LE(progress[i - 1], progress[i]) << "at event " << i;
  }
  EXPECT_EQ(progress.back(), 100);
  // The middle of the range must have been shown, so that a bar going straight from 0 to 100 does
  // not pass.
  EXPECT_NE(std::find(progress.begin(), progress.end(), 50), progress.end());
  EXPECT_EQ(std::filesystem::file_size(kLocal), body.size());
}

TEST_F(FetchFileTest, SilenceAfterTheHeadersWaitsTheFull45Seconds) {
  // Leaves the timeout out, so that the default of FetchContext applies and not the fixture's 2
  // seconds. This makes the test run for about 45 seconds.
  FetchContext product{sockets_, *world_.files, clock_, world_.reporter};
  ASSERT_EQ(product.receive_timeout_seconds, 45);
  Reply reply = FileReply("never sent");
  reply.body_limit = 0;
  reply.after = Reply::After::kSilence;
  server_.Serve("/tarvolen.lc", reply);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(FetchFile(product, "Display", kLocal, server_.Entry(), 0));
  const auto waited = std::chrono::steady_clock::now() - start;
  // One second under the timeout, so that small differences between clocks do not fail the test.
  EXPECT_GE(waited, std::chrono::seconds(44));
  EXPECT_THAT(Problems(),
              ElementsAre(WithCodes("Warning: Error 1:# receiving data "
                                    "from 127.0.0.1 (3)")));
  // Silence during the body counts as broken off, so the temporary file stays, although nothing
  // was written to it.
  EXPECT_TRUE(FileExists(kTemporary));
}

TEST_F(FetchFileTest, ARateLimitPacesTheBodiesOfAllFetchesTogether) {
  // 1 MiB at 256 KiB/s in two fetches sharing one limit: at least 3.5 s,
  // though each waits longer than the 2 s receive timeout.
  RateLimit limit(256 * 1024);
  FetchContext paced{sockets_, *world_.files, *world_.clock, world_.reporter,
                     2};
  paced.rate_limit = &limit;
  // Half a MiB takes about 2 seconds at this rate. The limit is shared, so the second fetch cannot
  // start with an allowance of its own, and both together take about 4.
  const std::string half(512 * 1024, 'r');
  server_.Serve("/tarvolen.lc", FileReply(half));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(FetchFile(paced, "Display", kLocal, server_.Entry(), 0));
  }
  const auto took = std::chrono::steady_clock::now() - start;
  // Half a second less than the full 4 seconds, as slack at the start and end of the pacing.
  EXPECT_GE(took, std::chrono::milliseconds(3500));
  EXPECT_EQ(ReadFileOrDie(kLocal), half);
  EXPECT_THAT(Problems(), IsEmpty());
}

TEST_F(FetchFileTest, FetchesFromRealNginx) {
  // Runs only where nginx is present; the other tests do not need it.
  if (!testing::NginxServer::Installed()) {
    GTEST_SKIP() << "nginx is not installed";
  }
  namespace fs = std::filesystem;
  const std::string root = dir_.path() + "/site";
  fs::create_directories(root + "/patches");
  const std::string archive = Archive(std::string(300000, 'n') + "end");
  WriteFileOrDie(root + "/patches/qar.qar", archive);
  testing::NginxServer nginx;
  ASSERT_TRUE(nginx.Start(dir_.path() + "/nginx", root)) << nginx.ErrorLog();
  ServerEntry entry = server_.Entry("/patches/");
  // The entry keeps the test server's address on this machine, and only the port changes to that
  // of nginx.
  entry.port = nginx.port();

  ASSERT_TRUE(FetchFile(context_, "Patch", "qar.qar", entry, 24));
  EXPECT_EQ(ReadFileOrDie("qar.qar"), archive);
  EXPECT_EQ(ProgressEvents().back(), 100);
  // The same fetch again: the file just stored has the same 24 check bytes and a good checksum, so
  // it is kept, as the status line below shows.
  ASSERT_TRUE(FetchFile(context_, "Patch", "qar.qar", entry, 24));
  EXPECT_EQ(world_.view.Text(kControlStatus),
            "Existing file matches download.  Skipping Patch");
  // A real 404 is silent, and it is refused before a temporary file is made.
  EXPECT_FALSE(FetchFile(context_, "Patch", "missing.qar", entry, 24));
  EXPECT_THAT(Problems(), IsEmpty());
  EXPECT_FALSE(FileExists("TMPqar.qar"));
}

}  // namespace
}  // namespace tarvolen
