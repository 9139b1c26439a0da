#include "app/download_stages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/installed_record.h"
#include "app/launcher.h"
#include "archive/archive_name.h"
#include "archive/archive_writer.h"
#include "delta/block_index.h"
#include "delta/index_builder.h"
#include "tarvolen_settings.h"
#include "tests/support/fakes.h"
#include "tests/support/http_test_server.h"
#include "trust/manifest.h"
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

// Without a manifest nothing gives an archive's size: a body that grows
// past the launcher's largest body (2 GiB less a byte, the largest archive
// it can read; lowered here) is a failed download from that server, and
// the archive comes from the next one. A body of exactly that size is
// taken.
TEST(UpdateStageTest, AnArchiveBodyPastTheLargestBodyIsAFailedDownload) {
  constexpr char kUpdate[] = "game.upd";
  const std::string large_entry(100000, 'L');
  for (bool past : {false, true}) {
    SCOPED_TRACE(past ? "one byte past" : "at the limit");
    ScopedTempDir dir;
    FakeWorld world;
    const std::string local = ArchiveLocalName(kUpdate);
    auto archive_of = [&](const std::string& data) {
      EXPECT_TRUE(WriteArchive(*world.files, local.c_str(), kUpdate,
                               {{"a.txt", data}}));
      const std::string bytes = ReadFileOrDie(local);
      std::filesystem::remove(local);
      return bytes;
    };
    const std::string large = archive_of(large_entry);
    const std::string small = archive_of("small");
    HttpTestServer first;
    HttpTestServer next;
    // No Content-Length, as from a server that sends without end.
    Reply unsized = FileReply(large);
    unsized.length = Reply::Length::kNone;
    first.Serve("/" + local, unsized);
    next.Serve("/" + local, FileReply(small));
    Launcher launcher(world.platform);
    const int64_t largest = static_cast<int64_t>(large.size()) - (past ? 1 : 0);
    launcher.largest_body = largest;
    // The server at index 1 is tried first.
    launcher.servers.entries[0] = next.Entry();
    launcher.servers.entries[1] = first.Entry();
    launcher.servers.count = 2;
    launcher.run.updates.names[0] = kUpdate;
    launcher.run.updates.count = 1;

    UpdateStage(launcher);

    EXPECT_EQ(first.RequestCount("/" + local), 1);
    EXPECT_EQ(next.RequestCount("/" + local), past ? 1 : 0);
    EXPECT_TRUE(ReadFileOrDie("a.txt") == (past ? "small" : large_entry));
    EXPECT_FALSE(FileExists("TMP" + local));
    const ProblemList& problems = launcher.reporter.problems;
    std::vector<std::string> lines(problems.slots,
                                   problems.slots + problems.count);
    if (past) {
      EXPECT_THAT(lines, ElementsAre("Warning: Download of " + local +
                                     " from 127.0.0.1 is larger than " +
                                     std::to_string(largest) + " bytes"));
    } else {
      EXPECT_THAT(lines, IsEmpty());
    }
  }
}

// Programs set aside by an earlier run's replacements, and the temporary
// files of replacements a killed run left (in any folder), are deleted at
// the next update stage, in the incremental mode only: the classic mode
// leaves the game folder's files alone. Names that only look like them, and
// a folder of such a name, stay.
TEST(UpdateStageTest, TheIncrementalModeDeletesWhatEarlierRunsLeft) {
  struct Case {
    const char* name;
    bool leftover;
  } cases[] = {
      {"tarvolen.old.0", true},       {"tarvolen.old.15", true},
      {"tarvolen.old.16", false},     {"sub.old.0", false},
      {"tvl0badc0de.tmp", true},      {"data/deep/tvl1A2B.TMP", true},
      {"data/tvl.tmp", false},        {"data/tvl123456789.tmp", false},
      {"data/tvlxyz.tmp", false},     {"data/mytvl12.tmp", false},
      {"data/tvl12.tmp.keep", false},
  };
  for (bool incremental : {false, true}) {
    SCOPED_TRACE(incremental ? "incremental" : "classic");
    ScopedTempDir dir;
    FakeWorld world;
    std::filesystem::create_directories("data/deep");
    std::filesystem::create_directory("tvl00000001.tmp");
    for (const Case& c : cases) testing::WriteFileOrDie(c.name, "left");
    Launcher launcher(world.platform);
    launcher.install_incremental = incremental;

    UpdateStage(launcher);

    for (const Case& c : cases) {
      EXPECT_EQ(FileExists(c.name), !(incremental && c.leftover)) << c.name;
    }
    EXPECT_TRUE(std::filesystem::is_directory("tvl00000001.tmp"));
  }
}

// An archive's check asks for its 24 check bytes alone in the incremental
// mode and with keys, where they must come from a file of the manifest's
// size; the classic launcher without keys sends the classic request. The
// local copy is older; the server tried first has an archive of another
// size, the other one the listed archive.
TEST(UpdateStageTest, TheArchiveCheckAsksForTheCheckBytesAloneWhenSwitchedOn) {
  constexpr char kUpdate[] = "game.upd";
  struct Case {
    const char* name;
    bool incremental;
    bool keyed;
    const char* first_requests;  // 'R' with the Range line, 'C' classic
    const char* next_requests;
    const char* installed;
  } cases[] = {
      {"classic", false, false, "C", "", "another size"},
      {"incremental", true, false, "RC", "", "another size"},
      {"keyed", false, true, "R", "RC", "listed"},
      {"keyed incremental", true, true, "R", "RC", "listed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    FakeWorld world;
    const std::string local = ArchiveLocalName(kUpdate);
    auto archive_of = [&](const std::string& data) {
      EXPECT_TRUE(WriteArchive(*world.files, local.c_str(), kUpdate,
                               {{"a.txt", data}}));
      return ReadFileOrDie(local);
    };
    const std::string other = archive_of("another size");
    const std::string listed = archive_of("listed");
    Manifest manifest;
    manifest.files.push_back({local, {}});
    ASSERT_TRUE(
        DigestFile(*world.files, local.c_str(), &manifest.files[0].digest));
    archive_of("old");
    HttpTestServer first;
    HttpTestServer next;
    for (auto [server, body] : {std::pair{&first, other}, {&next, listed}}) {
      Reply served = FileReply(body);
      served.ranges = Reply::Ranges::kServe;
      server->Serve("/" + local, served);
    }
    Launcher launcher(world.platform);
    launcher.install_incremental = c.incremental;
    if (c.keyed) {
      launcher.authenticity.keys_built_in = true;
      launcher.authenticity.manifest = manifest;
    }
    // The server at index 1 is tried first.
    launcher.servers.entries[0] = next.Entry();
    launcher.servers.entries[1] = first.Entry();
    launcher.servers.count = 2;
    launcher.run.updates.names[0] = kUpdate;
    launcher.run.updates.count = 1;

    UpdateStage(launcher);

    auto kinds = [](const HttpTestServer& server) {
      std::string kinds;
      for (const std::string& request : server.Requests()) {
        kinds += request.find("\r\nRange: bytes=0-23\r\n") != std::string::npos
                     ? 'R'
                     : 'C';
      }
      return kinds;
    };
    EXPECT_EQ(kinds(first), c.first_requests);
    EXPECT_EQ(kinds(next), c.next_requests);
    EXPECT_EQ(ReadFileOrDie("a.txt"), c.installed);
    const ProblemList& problems = launcher.reporter.problems;
    std::vector<std::string> lines(problems.slots,
                                   problems.slots + problems.count);
    if (c.keyed) {
      EXPECT_THAT(
          lines, ElementsAre("Warning: 127.0.0.1 sent bytes 0-23/" +
                             std::to_string(other.size()) + " for bytes 0-23/" +
                             std::to_string(listed.size()) + " for " + local));
    } else {
      EXPECT_THAT(lines, IsEmpty());
    }
  }
}

// Whether a status line the view was given holds `text`.
bool ShownStatus(const testing::RecordingView& view, const std::string& text) {
  for (const std::string& event : view.events) {
    if (event.find(text) != std::string::npos) return true;
  }
  return false;
}

// A launcher with keys in the incremental mode keeps a recorded local
// archive unread only when the record holds the SHA-256 of the accepted
// manifest's line for it, whether the manifest lists a block index for it
// (the archive is patched) or not. The local copy here is damaged and the
// record made to show it as it is now (size, time, header): kept unread, it
// stays damaged and is not extracted; read and checked as without a
// record, it fails its checksum or its SHA-256 and is fetched again (whole,
// or patched from the index), and the record takes the manifest's digest.
TEST(UpdateStageTest,
     AKeyedIncrementalRunReadsAnArchiveItsRecordDoesNotVouchFor) {
  constexpr char kUpdate[] = "game.upd";
  for (bool indexed : {false, true}) {
    for (bool recorded_digest_listed : {true, false}) {
      SCOPED_TRACE(std::string(indexed ? "indexed, " : "not indexed, ") +
                   (recorded_digest_listed ? "the manifest's digest recorded"
                                           : "another digest recorded"));
      ScopedTempDir dir;
      FakeWorld world;
      const std::string local = ArchiveLocalName(kUpdate);
      const std::string index_name = local + kBlockIndexSuffix;
      ASSERT_TRUE(WriteArchive(*world.files, local.c_str(), kUpdate,
                               {{"a.txt", "the game's file"}}));
      const std::string archive = ReadFileOrDie(local);
      Manifest manifest;
      manifest.files.push_back({local, {}});
      ASSERT_TRUE(
          DigestFile(*world.files, local.c_str(), &manifest.files[0].digest));
      const FileDigest digest = manifest.files[0].digest;
      HttpTestServer server;
      testing::Reply served = FileReply(archive);
      served.ranges = testing::Reply::Ranges::kServe;
      server.Serve("/" + local, served);
      if (indexed) {
        BlockIndex index;
        std::string error;
        ASSERT_TRUE(BuildBlockIndex(*world.files, local.c_str(), kUpdate,
                                    &index, &error))
            << error;
        ASSERT_TRUE(
            WriteBlockIndexFile(*world.files, "built.blocks", index, &error))
            << error;
        manifest.files.push_back({index_name, {}});
        ASSERT_TRUE(DigestFile(*world.files, "built.blocks",
                               &manifest.files[1].digest));
        server.Serve("/" + index_name,
                     FileReply(ReadFileOrDie("built.blocks")));
        ASSERT_TRUE(world.files->Delete("built.blocks"));
      }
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
      // The 24-byte compare; an indexed archive found current asks nothing.
      EXPECT_EQ(server.RequestCount("/" + local), indexed ? 0 : 1);
      InstalledRecord record = ReadInstalledRecord(*world.files);
      ASSERT_EQ(record.size(), 1u);
      ASSERT_EQ(record[0].digest, digest);
      std::string damaged = archive;
      damaged.back() ^= 1;
      WriteFileOrDie(local, damaged);
      ASSERT_TRUE(world.files->Stat(local.c_str(), &record[0].stamp));
      if (!recorded_digest_listed) record[0].digest->sha256[0] ^= 1;
      ASSERT_TRUE(WriteInstalledRecord(*world.files, record));
      world.view.events.clear();

      run();

      const bool kept = recorded_digest_listed;
      if (indexed) {
        EXPECT_EQ(server.RequestCount("/" + index_name), kept ? 0 : 1);
        EXPECT_EQ(server.RequestCount("/" + local), kept ? 0 : 1);
      } else {
        // Read and found damaged, its check bytes alone, then the archive.
        EXPECT_EQ(server.RequestCount("/" + local), kept ? 2 : 3);
      }
      EXPECT_TRUE(ReadFileOrDie(local) == (kept ? damaged : archive));
      EXPECT_EQ(ShownStatus(world.view,
                            "Installed files match game.upd.  "
                            "Not extracting it"),
                kept);
      EXPECT_EQ(ReadFileOrDie("a.txt"), "the game's file");
      record = ReadInstalledRecord(*world.files);
      ASSERT_EQ(record.size(), 1u);
      EXPECT_EQ(record[0].digest, digest);
      EXPECT_FALSE(FileExists(index_name));
    }
  }
}

}  // namespace
}  // namespace tarvolen
