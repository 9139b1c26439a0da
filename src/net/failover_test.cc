#include "net/failover.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "archive/checksum.h"
#include "net/server_list.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fakes.h"
#include "tests/support/http_test_server.h"

namespace tarvolen {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FakeClock;
using testing::FakeWorld;
using testing::FileReply;
using testing::HttpTestServer;
using ::testing::IsEmpty;
using testing::ReadFileOrDie;
using testing::Reply;
using testing::ScopedTempDir;
using testing::StatusReply;

constexpr char kLocal[] = "tarvolen.lc";

// Holds the server list and the fakes behind one FetchContext. Tests add servers in index order
// with AddServer, then call Fetch.
class FailoverTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(world_.sockets->Startup()); }

  // Adds a test server to the list under the host text `host`.
  HttpTestServer& AddServer(const std::string& host) {
    // Held by pointer so that the returned references stay valid when the vector grows.
    servers_.push_back(std::make_unique<HttpTestServer>());
    ServerEntry& entry = list_.entries[list_.count++];
    entry = servers_.back()->Entry();
    // Set after the entry is copied, which would otherwise overwrite it. The name is what tells
    // the servers apart in HostsTried.
    entry.host = host;
    return *servers_.back();
  }

  bool Fetch(int retry_limit) {
    return FetchWithFailover(context_, list_, "Main file", kLocal, 0,
                             retry_limit);
  }

  // The hosts of the status lines "Downloading Main file from <host>".
  std::vector<std::string> HostsTried() const {
    const std::string prefix = "1006=Downloading Main file from ";
    std::vector<std::string> hosts;
    for (const std::string& event : world_.view.events) {
      // rfind from position 0 matches only at the start of the event.
      if (event.rfind(prefix, 0) == 0)
        hosts.push_back(event.substr(prefix.size()));
    }
    return hosts;
  }

  // The failover warnings of the main log, in order.
  std::vector<std::string> FailoverWarnings() {
    std::istringstream log(world_.MainLog());
    std::vector<std::string> warnings;
    for (std::string line; std::getline(log, line);) {
      if (line.rfind("Warning: Could not download", 0) == 0) {
        warnings.push_back(line);
      }
    }
    return warnings;
  }

  ScopedTempDir dir_;
  FakeWorld world_;
  FakeClock clock_;
  // Uses world_ and clock_, so it must be declared after them.
  FetchContext context_{*world_.sockets, *world_.files, clock_, world_.reporter,
                        2};
  ServerList list_;
  std::vector<std::unique_ptr<HttpTestServer>> servers_;
};

// Only index 0 has the file, so each call has to pass 1 and 2 first. The second call starts at
// "one" again: the rotation does not carry over between calls. Failures inside a cycle that ends
// in success leave the problem count at 0.
TEST_F(FailoverTest, EveryCallTriesIndexOneFirstAndIndexZeroLast) {
  AddServer("zero").Serve("/tarvolen.lc", FileReply("command file"));
  AddServer("one");  // 404 for everything
  AddServer("two");
  EXPECT_TRUE(Fetch(5));
  EXPECT_TRUE(Fetch(5));
  EXPECT_THAT(HostsTried(),
              ElementsAre("one", "two", "zero", "one", "two", "zero"));
  EXPECT_EQ(ReadFileOrDie(kLocal), "command file");
  EXPECT_EQ(world_.reporter.problems.count, 0);
}

// A limit of n allows n + 2 cycles in all, as in the rows 5 to 7, 1 to 3 and 2 to 4. Cycles are
// counted, not requests, so two servers get 4 requests each.
TEST_F(FailoverTest, RetryLimitCountsCyclesStrictly) {
  struct Case {
    int servers;
    int retry_limit;
    int cycles;
  } cases[] = {{1, 5, 7}, {1, 1, 3}, {2, 2, 4}};
  for (const Case& c : cases) {
    list_ = ServerList();
    servers_.clear();
    world_.view.events.clear();
    // The log keeps growing over the cases, so the old warnings are counted here and skipped
    // below.
    const std::size_t warnings_before = FailoverWarnings().size();
    for (int i = 0; i < c.servers; ++i) {
      AddServer("mirror" + std::to_string(i))
          .Serve("/tarvolen.lc", StatusReply("HTTP/1.1 503 Busy"));
    }
    EXPECT_FALSE(Fetch(c.retry_limit));
    for (const auto& server : servers_) {
      EXPECT_EQ(server->RequestCount("/tarvolen.lc"), c.cycles)
          << c.retry_limit;
    }
    EXPECT_EQ(HostsTried().size(),
              static_cast<std::size_t>(c.cycles * c.servers));
    // Every failed cycle but the last says "retrying"; the last says "giving up".
    std::vector<std::string> expected(
        c.cycles - 1, "Warning: Could not download Main file, retrying...");
    expected.push_back("Warning: Could not download Main file, giving up...");
    std::vector<std::string> warnings = FailoverWarnings();
    EXPECT_THAT(std::vector<std::string>(warnings.begin() + warnings_before,
                                         warnings.end()),
                ElementsAreArray(expected))
        << c.retry_limit;
  }
  // With a limit the next cycle starts at once.
  EXPECT_THAT(clock_.sleeps, IsEmpty());
}

// Nine cycles fail and the tenth request is served. The nine failures give eight pauses, since
// none follows the first.
TEST_F(FailoverTest, WithoutALimitAServerThatComesBackIsUsed) {
  Reply reply = FileReply("command file");
  reply.fail_first = 9;  // more cycles than a limit of 5 would allow
  HttpTestServer& server = AddServer("mirror");
  server.Serve("/tarvolen.lc", reply);
  EXPECT_TRUE(Fetch(0));
  EXPECT_EQ(server.RequestCount("/tarvolen.lc"), 10);
  EXPECT_EQ(ReadFileOrDie(kLocal), "command file");
  EXPECT_THAT(FailoverWarnings(),
              ElementsAreArray(std::vector<std::string>(
                  9, "Warning: Could not download Main file, retrying...")));
  // After the second failed cycle and every one after it.
  EXPECT_THAT(clock_.sleeps,
              ElementsAre(1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000));
}

// Servers that cut every Range answer short fail the check in the first
// cycle; the next cycle asks them for the whole archive, which they send.
TEST_F(FailoverTest, TheCheckBytesAloneAreAskedForInTheFirstCycleOnly) {
  auto archive = [](const std::string& payload) {
    DownloadChecksum checksum;
    checksum.Update(payload.data(), payload.size());
    char header[kChecksumHeaderSize + 1];
    checksum.Header(header);
    return header + payload;
  };
  const std::string current = archive("the current archive, version 2");
  testing::WriteFileOrDie(kLocal, archive("an older archive, version 1"));
  Reply cut = FileReply(current);
  cut.ranges = Reply::Ranges::kCutShort;
  HttpTestServer& zero = AddServer("zero");
  HttpTestServer& one = AddServer("one");
  zero.Serve("/tarvolen.lc", cut);
  one.Serve("/tarvolen.lc", cut);
  context_.check_by_range = true;
  EXPECT_TRUE(FetchWithFailover(context_, list_, "Main file", kLocal,
                                kChecksumHeaderSize, 0));
  EXPECT_EQ(ReadFileOrDie(kLocal), current);
  EXPECT_THAT(HostsTried(), ElementsAre("one", "zero", "one"));
  auto asked_range = [](const std::vector<std::string>& requests) {
    std::vector<bool> ranged;
    for (const std::string& request : requests) {
      ranged.push_back(request.find("\r\nRange: bytes=0-23\r\n") !=
                       std::string::npos);
    }
    return ranged;
  };
  EXPECT_THAT(asked_range(one.Requests()), ElementsAre(true, false));
  EXPECT_THAT(asked_range(zero.Requests()), ElementsAre(true));
  EXPECT_THAT(
      FailoverWarnings(),
      ElementsAre("Warning: Could not download Main file, retrying..."));
}

TEST_F(FailoverTest, EachPauseIsSpreadByANewRandomFraction) {
  struct Case {
    std::vector<double> fractions;
    std::vector<uint32_t> sleeps;
  } cases[] = {
      {{0.0}, {500, 1000, 2000, 4000, 8000, 16000, 30000, 30000}},
      {{0.9999999}, {1500, 3000, 6000, 12000, 24000, 48000, 90000, 90000}},
      {{0.0, 0.9999999, 0.25},
       {500, 3000, 3000, 6000, 12000, 24000, 45000, 45000}},
  };
  Reply reply = FileReply("command file");
  reply.fail_first = 9;
  for (const Case& c : cases) {
    list_ = ServerList();
    servers_.clear();
    // Assigned in place, so context_ goes on using the same clock object with its record of sleeps
    // cleared.
    clock_ = FakeClock();
    clock_.fractions = c.fractions;
    AddServer("mirror").Serve("/tarvolen.lc", reply);
    EXPECT_TRUE(Fetch(0));
    EXPECT_THAT(clock_.sleeps, ElementsAreArray(c.sleeps))
        << ::testing::PrintToString(c.fractions);
  }
}

// Six failed requests in three cycles give only two pauses: there is none between servers or after
// the first cycle.
TEST_F(FailoverTest, PausesFollowWholeCyclesOfEveryServer) {
  Reply reply = FileReply("command file");
  reply.fail_first = 3;
  AddServer("zero").Serve("/tarvolen.lc", reply);
  AddServer("one").Serve("/tarvolen.lc", reply);
  EXPECT_TRUE(Fetch(0));
  // Cycles one, two and three fail on both servers; "one" serves the fourth.
  EXPECT_THAT(HostsTried(),
              ElementsAre("one", "zero", "one", "zero", "one", "zero", "one"));
  EXPECT_THAT(clock_.sleeps, ElementsAre(1000, 2000));
}

// Without a limit an empty list must still return rather than loop, and no status is shown.
TEST_F(FailoverTest, AnEmptyListFailsAtOnce) {
  EXPECT_FALSE(Fetch(0));
  EXPECT_FALSE(Fetch(5));
  EXPECT_THAT(world_.view.events, IsEmpty());
}

}  // namespace
}  // namespace tarvolen
