/*
 * Checks how specs and hosts become list entries, and which of them cost a name lookup, a status
 * line or a problem message. The tests run the real list functions against a fake world whose log
 * and view record the messages, while a wrapper around its sockets counts the lookups. The first
 * fixture leaves the proxy unused; the second, further down, sets one with two exempt hosts. Only
 * tests that add "localhost" or the unresolvable name without a proxy, to a list with room, reach
 * the resolver.
 */
#include "net/server_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/sockets.h"
#include "tests/support/fakes.h"

namespace tarvolen {
namespace {

using testing::FakeWorld;
using testing::ScopedTempDir;

// The native sockets, counting name lookups.
class CountingSockets final : public SocketsWrapper {
 public:
  using SocketsWrapper::SocketsWrapper;

  // Counts before forwarding, so a lookup that fails is counted too. Dotted addresses go through
  // ParseDotted and leave the count alone.
  bool Resolve(const char* host, uint32_t* address) override {
    ++lookups;
    return SocketsWrapper::Resolve(host, address);
  }

  int lookups = 0;
};

// An address in network byte order as dotted text.
std::string Dotted(uint32_t address) {
  // Network order puts the first part of the address at the lowest memory address, so copying the
  // bytes out gives the right text on a machine of either byte order.
  unsigned char bytes[4];
  std::memcpy(bytes, &address, sizeof(bytes));
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
         std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
}

// Never resolves, whatever the network: the name is under ".invalid".
constexpr char kUnresolvable[] = "tarvolen-test.invalid";

// The members depend on their order: sockets_ wraps the sockets of world_, so world_ has to be
// built before it and destroyed after it.
class ServerListTest : public ::testing::Test {
 protected:
  bool Add(const char* host, int port = 80, const char* path = "/") {
    return AddServer(sockets_, world_.reporter, list_, host, port, path);
  }

  ScopedTempDir dir_;
  FakeWorld world_;
  CountingSockets sockets_{*world_.sockets};
  ServerList list_;
};

TEST_F(ServerListTest, SpecsGiveHostPortAndPath) {
  struct Case {
    const char* spec;
    const char* host;
    int32_t port;
    const char* path;
  } cases[] = {
      {"127.0.0.1:8080/patches", "127.0.0.1", 8080, "/patches/"},
      {"127.0.0.1:2100", "127.0.0.1", 2100, "/"},
      {"127.0.0.1", "127.0.0.1", 80, "/"},
      {"127.0.0.1/", "127.0.0.1", 80, "/"},
      {"127.0.0.1/a/b", "127.0.0.1", 80, "/a/b/"},
      {"127.0.0.1/a/b/", "127.0.0.1", 80, "/a/b/"},
      {"127.0.0.1:", "127.0.0.1", 0, "/"},
      {"127.0.0.1:/p", "127.0.0.1", 0, "/p/"},
      {"127.0.0.1:x8/p", "127.0.0.1", 0, "/p/"},
      {"127.0.0.1:80x/p", "127.0.0.1", 80, "/p/"},
      {"127.0.0.1:8080:81/q", "127.0.0.1", 8080, "/q/"},
      {"127.0.0.1:65535", "127.0.0.1", 65535, "/"},
      {"127.0.0.1:0", "127.0.0.1", 0, "/"},
      {"127.0.0.1:0065535x/p", "127.0.0.1", 65535, "/p/"},
      {"127.0.0.2:81/a:b", "127.0.0.2", 81, "/a:b/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    // Each case has to land in entry 0, and twenty cases without clearing would fill the list.
    ClearServers(list_);
    AddServerSpec(sockets_, world_.reporter, list_, c.spec);
    ASSERT_EQ(list_.count, 1);
    EXPECT_EQ(list_.entries[0].host, c.host);
    EXPECT_EQ(Dotted(list_.entries[0].address), c.host);
    EXPECT_EQ(list_.entries[0].port, c.port);
    EXPECT_EQ(list_.entries[0].path, c.path);
  }
  // Checked after the loop, so it covers the whole table: no case may look up a name or log a
  // line.
  EXPECT_EQ(sockets_.lookups, 0);
  EXPECT_EQ(world_.MainLog(), "");
}

// The values cover the first port past the limit, one that would pass as 80 if cut to 16 bits, and
// two with more digits than 32 bits can hold. The last spec has a name for a host, so a lookup
// made before the port check would show in the count.
TEST_F(ServerListTest, PortsAbove65535AddNoServer) {
  const std::string specs[] = {
      "127.0.0.1:65536",
      "127.0.0.1:65616",  // 65616 - 65536 = 80
      "127.0.0.1:99999999999",
      "127.0.0.1:99999999999999/p",
      std::string(kUnresolvable) + ":70000",
  };
  std::string log;
  for (const std::string& spec : specs) {
    AddServerSpec(sockets_, world_.reporter, list_, spec.c_str());
    // True on the first pass only, before the expected log has its first line, so the control is
    // compared with the first spec's message.
    if (log.empty()) {
      EXPECT_EQ(world_.view.Text(kControlProblem1),
                "Warning: Invalid port in server: 127.0.0.1:65536");
    }
    log += "Warning: Invalid port in server: " + spec + "\n";
  }
  EXPECT_EQ(list_.count, 0);
  EXPECT_EQ(sockets_.lookups, 0);
  EXPECT_EQ(world_.MainLog(), log);
  // The status line belongs to AddServer, which a spec with a bad port never reaches.
  EXPECT_EQ(world_.view.Text(kControlStatus), "");
}

// Relies on the machine resolving "localhost" to 127.0.0.1. The status text is expected in the
// main log as well as in its control.
TEST_F(ServerListTest, NameIsLookedUpAfterTheStatusLine) {
  AddServerSpec(sockets_, world_.reporter, list_, "localhost:8080/patches");
  ASSERT_EQ(list_.count, 1);
  EXPECT_EQ(list_.entries[0].host, "localhost");
  EXPECT_EQ(Dotted(list_.entries[0].address), "127.0.0.1");
  EXPECT_EQ(list_.entries[0].port, 8080);
  EXPECT_EQ(list_.entries[0].path, "/patches/");
  EXPECT_EQ(sockets_.lookups, 1);
  EXPECT_EQ(world_.view.Text(kControlStatus), "Lookup up host: localhost");
  EXPECT_EQ(world_.MainLog(), "Lookup up host: localhost\n");
}

// The order of the two log lines matters: the status is shown before the lookup starts, the
// problem only once it has failed.
TEST_F(ServerListTest, UnresolvableNameIsAProblemAndNoEntry) {
  EXPECT_FALSE(Add(kUnresolvable));
  EXPECT_EQ(list_.count, 0);
  EXPECT_EQ(world_.MainLog(),
            "Lookup up host: tarvolen-test.invalid\n"
            "Warning: Cannot find host: tarvolen-test.invalid\n");
  EXPECT_EQ(world_.view.Text(kControlProblem1),
            "Warning: Cannot find host: tarvolen-test.invalid");
}

// This text parses as a valid address of value 0, which differs from kNoAddress, so AddServer
// skips the lookup and its status line and fails at the check for 0.
TEST_F(ServerListTest, AddressZeroIsRefusedWithoutLookup) {
  EXPECT_FALSE(Add("0.0.0.0"));
  EXPECT_EQ(list_.count, 0);
  EXPECT_EQ(sockets_.lookups, 0);
  EXPECT_EQ(world_.MainLog(), "Warning: Cannot find host: 0.0.0.0\n");
  EXPECT_EQ(world_.view.Text(kControlProblem1),
            "Warning: Cannot find host: 0.0.0.0");
  // Counting the key shows that the status was never set, which an empty text alone would not
  // tell.
  EXPECT_EQ(world_.view.texts.count(kControlStatus), 0u);
}

// The three refused hosts would otherwise end in a failed lookup, a successful one and a zero
// address. With the list full, all of them must stop at the capacity check, leaving the log and
// the view's events as they were.
TEST_F(ServerListTest, FullListRefusesSilentlyBeforeAnyLookup) {
  for (int i = 0; i < ServerList::kCapacity; ++i) {
    ASSERT_TRUE(Add("127.0.0.1", 1000 + i, "/p/"));
  }
  const std::string log_before = world_.MainLog();
  const size_t events_before = world_.view.events.size();
  EXPECT_FALSE(Add(kUnresolvable));
  EXPECT_FALSE(Add("localhost"));
  EXPECT_FALSE(Add("0.0.0.0"));
  EXPECT_EQ(list_.count, ServerList::kCapacity);
  // The last accepted server had i = 19, hence port 1000 + 19; a refused one must not overwrite
  // it.
  EXPECT_EQ(list_.entries[ServerList::kCapacity - 1].port, 1019);
  EXPECT_EQ(sockets_.lookups, 0);
  EXPECT_EQ(world_.MainLog(), log_before);
  EXPECT_EQ(world_.view.events.size(), events_before);
}

TEST_F(ServerListTest, ClearStartsAgainAtIndexZero) {
  ASSERT_TRUE(Add("127.0.0.1", 1, "/one/"));
  ASSERT_TRUE(Add("127.0.0.2", 2, "/two/"));
  ClearServers(list_);
  EXPECT_EQ(list_.count, 0);
  // Looks past the new count on purpose: clearing also resets the slots and does not merely set
  // the count to 0.
  EXPECT_EQ(list_.entries[1].host, "");
  ASSERT_TRUE(Add("127.0.0.3", 3, "/three/"));
  EXPECT_EQ(list_.count, 1);
  EXPECT_EQ(list_.entries[0].host, "127.0.0.3");
  EXPECT_EQ(list_.entries[0].port, 3);
  EXPECT_EQ(list_.entries[0].path, "/three/");
}

}  // namespace
}  // namespace tarvolen

namespace tarvolen {
namespace {

// Sets the proxy before any server is added, because AddServer copies the proxy address into each
// entry at that moment.
class ProxyServerListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list_.proxy.used = true;
    list_.proxy.address = ProxyAddress{"proxy.example", 3128};
    list_.proxy.exempt = {"127.0.0.1", "localhost"};
  }

  ScopedTempDir dir_;
  FakeWorld world_;
  CountingSockets sockets_{*world_.sockets};
  ServerList list_;
};

// The unresolvable name proves that the proxy path asks no resolver, since a lookup would fail and
// add nothing. The second spec shows that a dotted address goes through the proxy too unless it is
// exempt.
TEST_F(ProxyServerListTest, ServersBehindTheProxyAreAddedByName) {
  AddServerSpec(sockets_, world_.reporter, list_,
                "tarvolen-test.invalid:8080/patches");
  AddServerSpec(sockets_, world_.reporter, list_, "192.0.2.10");
  ASSERT_EQ(list_.count, 2);
  const ServerEntry& named = list_.entries[0];
  EXPECT_EQ(named.host, kUnresolvable);
  EXPECT_EQ(named.address, 0u);
  EXPECT_EQ(named.port, 8080);
  EXPECT_EQ(named.path, "/patches/");
  EXPECT_EQ(named.proxy, (ProxyAddress{"proxy.example", 3128}));
  EXPECT_EQ(list_.entries[1].proxy, list_.proxy.address);
  EXPECT_EQ(sockets_.lookups, 0);
  EXPECT_EQ(world_.view.Text(kControlStatus), "");
  EXPECT_EQ(world_.reporter.problems.count, 0);
}

TEST_F(ProxyServerListTest, AnExemptHostIsResolvedAndReachedDirectly) {
  ASSERT_TRUE(
      AddServer(sockets_, world_.reporter, list_, "localhost", 80, "/"));
  ASSERT_TRUE(
      AddServer(sockets_, world_.reporter, list_, "127.0.0.1", 81, "/"));
  // Only "localhost" needs the resolver; the dotted address is parsed.
  EXPECT_EQ(sockets_.lookups, 1);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Dotted(list_.entries[i].address), "127.0.0.1");
    EXPECT_TRUE(list_.entries[i].proxy.host.empty());
  }
  ClearServers(list_);
  EXPECT_TRUE(list_.proxy.used);  // clearing keeps the proxy
}

}  // namespace
}  // namespace tarvolen
