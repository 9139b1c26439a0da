#include "app/download_stages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/installed_record.h"
#include "app/launcher.h"
#include "archive/archive_name.h"
#include "archive/archive_writer.h"
#include "tarvolen_settings.h"
#include "tests/support/fakes.h"
#include "tests/support/http_test_server.h"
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
using testing::ScopedTempDir;
using testing::WriteFileOrDie;

// The platform's sockets, with each built-in web host resolved to an
// address of its own, whose connects go to that host's test server.
class WebHostSockets final : public SocketsWrapper {
 public:
  WebHostSockets(Sockets& native, std::vector<int> ports)
      : SocketsWrapper(native), ports_(std::move(ports)) {}

  bool Resolve(const char* host, uint32_t* address) override {
    for (int i = 0; i < settings::kWebHostCount; ++i) {
      if (std::string(host) == settings::kWebHosts[i].host) {
        *address = kFirstAddress + static_cast<uint32_t>(i);
        return true;
      }
    }
    return false;
  }
  bool Connect(SocketHandle socket, uint32_t address, int) override {
    const uint32_t index = address - kFirstAddress;
    if (index >= ports_.size()) return false;
    return target().Connect(socket, testing::LoopbackAddress(), ports_[index]);
  }

 private:
  static constexpr uint32_t kFirstAddress = 0x01020304;
  std::vector<int> ports_;
};

// A command file of exactly `size` bytes.
std::string CommandFileOfSize(const std::string& first_line, size_t size) {
  std::string text = first_line + "\n";
  return text + std::string(size - text.size(), '\n');
}

TEST(BootstrapStageTest, ACommandFileOver4MiBIsTakenFromTheNextWebHost) {
  constexpr int kHosts = settings::kWebHostCount;
  if (kHosts < 2) GTEST_SKIP() << "one built-in web host";
  if (settings::kPublicKeyCount > 0) {
    GTEST_SKIP() << "the build has public keys: its bootstrap fetches "
                    "tarvolen.lc only with tarvolen.manifest";
  }
  // The second web host is tried first, then the one after it.
  const int first = 1;
  const int next = 2 % kHosts;
  constexpr size_t k4MiB = 4 * 1024 * 1024;
  const std::string next_file = "server 127.0.0.3\n";
  struct Case {
    size_t size;  // of the file the first host serves
    bool from_next;
  } cases[] = {{k4MiB, false}, {k4MiB + 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ScopedTempDir dir;
    FakeWorld world;
    HttpTestServer hosts[kHosts];
    std::vector<int> ports;
    for (const HttpTestServer& host : hosts) ports.push_back(host.port());
    const std::string served = CommandFileOfSize("server 127.0.0.2", c.size);
    hosts[first].Serve("/tarvolen.lc", FileReply(served));
    hosts[next].Serve("/tarvolen.lc", FileReply(next_file));
    WebHostSockets sockets(*world.sockets, ports);
    ASSERT_TRUE(sockets.Startup());
    Platform platform = world.platform;
    platform.sockets = &sockets;
    Launcher launcher(platform);

    BootstrapStage(launcher);

    EXPECT_EQ(hosts[first].RequestCount("/tarvolen.lc"), 1);
    EXPECT_EQ(hosts[next].RequestCount("/tarvolen.lc"), c.from_next ? 1 : 0);
    EXPECT_TRUE(ReadFileOrDie("tarvolen.lc") ==
                (c.from_next ? next_file : served));
    EXPECT_FALSE(FileExists("TMPtarvolen.lc"));
    const ProblemList& problems = launcher.reporter.problems;
    std::vector<std::string> lines(problems.slots,
                                   problems.slots + problems.count);
    if (c.from_next) {
      EXPECT_THAT(lines,
                  ElementsAre("Warning: Download of tarvolen.lc from " +
                              std::string(settings::kWebHosts[first].host) +
                              " is larger than 4194304 bytes"));
    } else {
      EXPECT_THAT(lines, IsEmpty());
    }
  }
}

// Programs set aside by an earlier run's replacements are deleted at the
// next update stage, in the incremental mode only: the classic mode leaves
// the game folder's files alone.
TEST(UpdateStageTest, TheIncrementalModeDeletesWhatEarlierRunsSetAside) {
  for (bool incremental : {false, true}) {
    SCOPED_TRACE(incremental ? "incremental" : "classic");
    ScopedTempDir dir;
    FakeWorld world;
    for (const char* name : {"tarvolen.old.0", "tarvolen.old.15",
                             "tarvolen.old.16", "sub.old.0"}) {
      testing::WriteFileOrDie(name, "old program");
    }
    Launcher launcher(world.platform);
    launcher.install_incremental = incremental;

    UpdateStage(launcher);

    EXPECT_EQ(FileExists("tarvolen.old.0"), !incremental);
    EXPECT_EQ(FileExists("tarvolen.old.15"), !incremental);
    EXPECT_TRUE(FileExists("tarvolen.old.16"));
    EXPECT_TRUE(FileExists("sub.old.0"));
  }
}

// A launcher with keys in the incremental mode keeps a recorded local
// archive unread only when the record holds the SHA-256 of the accepted
// manifest's line for it. The local copy here is damaged and the record
// made to show it as it is now (size, time, header): kept unread, it stays
// damaged; read and checked as in the classic mode, it fails its
// checksum and is downloaded again, and the record takes the manifest's
// digest.
TEST(UpdateStageTest,
     AKeyedIncrementalRunReadsAnArchiveItsRecordDoesNotVouchFor) {
  constexpr char kUpdate[] = "game.upd";
  for (bool recorded_digest_listed : {true, false}) {
    SCOPED_TRACE(recorded_digest_listed ? "the manifest's digest recorded"
                                        : "another digest recorded");
    ScopedTempDir dir;
    FakeWorld world;
    const std::string local = ArchiveLocalName(kUpdate);
    ASSERT_TRUE(WriteArchive(*world.files, local.c_str(), kUpdate,
                             {{"a.txt", "the game's file"}}));
    const std::string archive = ReadFileOrDie(local);
    FileDigest digest;
    ASSERT_TRUE(DigestFile(*world.files, local.c_str(), &digest));
    HttpTestServer server;
    server.Serve("/" + local, FileReply(archive));
    Manifest manifest;
    manifest.files.push_back({local, digest});
    auto run = [&] {
      Launcher launcher(world.platform);
      launcher.install_incremental = true;
      launcher.authenticity.keys_built_in = true;
      launcher.authenticity.manifest = manifest;
      launcher.servers.entries[0] = server.Entry();
      launcher.servers.count = 1;
      launcher.run.updates.names[0] = kUpdate;
      launcher.run.updates.count = 1;
      UpdateStage(launcher);
    };
    run();
    ASSERT_EQ(ReadFileOrDie("a.txt"), "the game's file");
    InstalledRecord record = ReadInstalledRecord(*world.files);
    ASSERT_EQ(record.size(), 1u);
    ASSERT_EQ(record[0].digest, digest);
    std::string damaged = archive;
    damaged.back() ^= 1;
    WriteFileOrDie(local, damaged);
    ASSERT_TRUE(world.files->Stat(local.c_str(), &record[0].stamp));
    if (!recorded_digest_listed) record[0].digest->sha256[0] ^= 1;
    ASSERT_TRUE(WriteInstalledRecord(*world.files, record));

    run();

    EXPECT_EQ(server.RequestCount("/" + local), 2);
    EXPECT_TRUE(ReadFileOrDie(local) ==
                (recorded_digest_listed ? damaged : archive));
    EXPECT_EQ(ReadFileOrDie("a.txt"), "the game's file");
    record = ReadInstalledRecord(*world.files);
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].digest, digest);
  }
}

}  // namespace
}  // namespace tarvolen
