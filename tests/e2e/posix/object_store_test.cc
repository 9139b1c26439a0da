// A signed site with its object store (sign --objects): a launcher with
// keys asks for archives, block indexes and ranges by their SHA-256 names
// in a form caches may answer, falls back to the classic names where the
// store lacks an object, and refuses a stale copy on its headers; a
// launcher without keys fetches the same site as it always did. On both
// platforms.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "archive/archive_name.h"
#include "delta/segmented_index.h"
#include "tests/e2e/posix/game_folder.h"
#include "tests/e2e/posix/test_settings.h"
#include "tests/support/http_test_server.h"

namespace tarvolen::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kRunTimeoutMs = 60000;
constexpr size_t kEntrySize = 100000;

// "?<milliseconds>" of each request made comparable.
std::string WithoutCacheBuster(const std::string& request) {
  return std::regex_replace(request, std::regex("\\?-?[0-9]+ HTTP"), "?# HTTP");
}

class ObjectStoreTest : public RunnerTest {
 protected:
  bool WithKeys() const override { return keys_; }

  // Publishes version `version` of "core" (three entries of noise, one of
  // which changes with the version) with its index unless `index` is
  // false, and signs the site (its command file written before) with or
  // without its object store, with `serial` (0: the version).
  void PublishVersion(unsigned version, bool objects = true, bool index = true,
                      int serial = 0) {
    Source("data/a.dat", NoiseData(kEntrySize, 1));
    Source("data/b.dat", NoiseData(kEntrySize, 10 + version));
    Source("data/c.dat", NoiseData(kEntrySize, 3));
    fs::remove(site_.folder() + "/" + archive_);
    fs::remove(site_.folder() + "/" + archive_ + ".blocks");
    site_.Publish("core", source_, {"data/a.dat", "data/b.dat", "data/c.dat"},
                  "raw");
    if (!index) fs::remove(site_.folder() + "/" + archive_ + ".blocks");
    ChildProcess::Options options;
    options.program = PublisherPath();
    options.arguments = {"sign",
                         "--key",
                         std::string(TARVOLEN_TEST_KEYS_DIR) + "/first.key",
                         "--serial",
                         std::to_string(serial != 0 ? serial : version),
                         "--expires",
                         "2099-01-01T00:00:00Z",
                         "--site",
                         TARVOLEN_TEST_SITE_NAME};
    if (objects) options.arguments.push_back("--objects");
    options.arguments.push_back(site_.folder());
    ChildProcess publisher(options);
    ASSERT_TRUE(publisher.WaitForExit(kRunTimeoutMs));
    ASSERT_EQ(publisher.exit_code(), 0) << publisher.Errors();
  }

  // Serves every file of the site below `mirror`, objects/ included when
  // `objects`, Range requests answered.
  void ServeSite(HttpTestServer& mirror, bool objects = true) {
    for (const auto& entry : fs::recursive_directory_iterator(site_.folder())) {
      if (!entry.is_regular_file()) continue;
      const std::string path =
          fs::relative(entry.path(), site_.folder()).generic_string();
      if (!objects && path.rfind("objects/", 0) == 0) continue;
      Reply reply = FileReply(ReadFileOrDie(entry.path()));
      reply.ranges = Reply::Ranges::kServe;
      mirror.Serve("/" + path, reply);
    }
  }

  // The command file naming `mirror` as the only server.
  void ServeCommandFileOf(const HttpTestServer& mirror) {
    site_.WriteCommandFile(
        CommandFile({"server mirror1.test:" + std::to_string(mirror.port()),
                     Keyword("update") + " core", "run " + Client()}));
  }

  // The requests `mirror` had since the `from`-th, queries made "?#".
  static std::vector<std::string> RequestsSince(const HttpTestServer& mirror,
                                                size_t from) {
    std::vector<std::string> requests = mirror.Requests();
    std::vector<std::string> since;
    for (size_t i = from; i < requests.size(); ++i) {
      since.push_back(WithoutCacheBuster(requests[i]));
    }
    return since;
  }

  // The object name of `name`'s line in the site's manifest.
  std::string ObjectOf(const std::string& name) {
    const std::string manifest =
        ReadFileOrDie(site_.folder() + "/tarvolen.manifest");
    std::smatch match;
    const std::regex line("file ([0-9a-f]{64}) [0-9]+ " + name + "\n");
    EXPECT_TRUE(std::regex_search(manifest, match, line)) << name;
    const bool index =
        name.size() > 7 && name.substr(name.size() - 7) == ".blocks";
    return "objects/" + match[1].str() + (index ? ".blocks" : ".qar");
  }

  void ExpectGame(unsigned version) {
    // Compared as truth values: the bytes would not help in a message.
    EXPECT_TRUE(ReadFileOrDie(game_ + "/data/a.dat") ==
                NoiseData(kEntrySize, 1));
    EXPECT_TRUE(ReadFileOrDie(game_ + "/data/b.dat") ==
                NoiseData(kEntrySize, 10 + version));
    EXPECT_TRUE(ReadFileOrDie(game_ + "/" + archive_) ==
                ReadFileOrDie(site_.folder() + "/" + archive_));
    EXPECT_TRUE(TemporaryFiles().empty());
  }

  bool keys_ = true;
  const std::string archive_ = ArchiveLocalName("core");
};

// Every request of the store's objects, as the launcher sends it: no query,
// no no-cache lines, and optionally one Range line.
const std::regex kCacheableRequest(
    "GET /objects/[0-9a-f]{64}\\.(qar|blocks) HTTP/1\\.1\r\nUser-Agent: "
    "Tessary/20081214\r\nHost: mirror1\\.test\r\nAccept: \\*/\\*\r\n"
    "Connection: close\r\n(Range: bytes=[0-9]+-[0-9]+\r\n)?\r\n");

TEST_P(ObjectStoreTest, AKeyedLauncherFetchesTheObjectsCacheably) {
  HttpTestServer mirror;
  ServeCommandFileOf(mirror);
  PublishVersion(1);
  ServeSite(mirror);
  StartNginx();
  InstallClient(Client());

  ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;
  ExpectGame(1);
  EXPECT_FALSE(LogHas("Warning: ")) << Log();
  std::vector<std::string> requests = RequestsSince(mirror, 0);
  ASSERT_FALSE(requests.empty());
  for (const std::string& request : requests) {
    EXPECT_TRUE(std::regex_match(request, kCacheableRequest)) << request;
  }
  EXPECT_EQ(mirror.RequestCount("/" + ObjectOf(archive_ + ".blocks")), 1);
  EXPECT_GE(mirror.RequestCount("/" + ObjectOf(archive_)), 1);
  // The command file and the manifest are asked as ever, fresh.
  EXPECT_TRUE(LogHas("Downloading tarvolen.manifest from")) << Log();

  // The next release is patched from the new objects alone.
  HttpTestServer next;
  ServeCommandFileOf(next);
  PublishVersion(2);
  ServeSite(next);
  ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;
  ExpectGame(2);
  EXPECT_TRUE(LogHas("Patched core with ")) << Log();
  EXPECT_FALSE(LogHas("Warning: ")) << Log();
  requests = RequestsSince(next, 0);
  ASSERT_FALSE(requests.empty());
  for (const std::string& request : requests) {
    EXPECT_TRUE(std::regex_match(request, kCacheableRequest)) << request;
  }
  EXPECT_GE(next.RequestCount("/" + ObjectOf(archive_)), 1);
}

TEST_P(ObjectStoreTest, AMissingObjectIsFetchedByItsClassicName) {
  HttpTestServer mirror;
  ServeCommandFileOf(mirror);
  PublishVersion(1);
  ServeSite(mirror, false);  // the objects not uploaded
  StartNginx();
  InstallClient(Client());

  ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;
  ExpectGame(1);
  const std::string host = "mirror1.test";
  EXPECT_TRUE(LogHas("Warning: " + host + " has no object for " + archive_ +
                     ".blocks: asking for it by name\n"))
      << Log();
  EXPECT_TRUE(LogHas("Warning: " + host + " has no object for " + archive_ +
                     ": asking for it by name\n"))
      << Log();
  const std::vector<std::string> requests = RequestsSince(mirror, 0);
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(requests[0].substr(0, requests[0].find('\r')),
            "GET /" + ObjectOf(archive_ + ".blocks") + " HTTP/1.1");
  // The index's top level, with a Range line of its own.
  const int64_t top = IndexTopSize(static_cast<int64_t>(
      ReadFileOrDie(site_.folder() + "/" + archive_).size()));
  EXPECT_EQ(requests[1], "GET /" + archive_ +
                             ".blocks?# HTTP/1.1\r\nUser-Agent: "
                             "Tessary/20081214\r\nHost: mirror1.test\r\n"
                             "Pragma: no-cache\r\nCache-Control: no-cache\r\n"
                             "Accept: */*\r\nConnection: close\r\n"
                             "Range: bytes=0-" +
                             std::to_string(top - 1) + "\r\n\r\n");
  EXPECT_EQ(requests[2].substr(0, requests[2].find('\r')),
            "GET /" + ObjectOf(archive_) + " HTTP/1.1");
  EXPECT_EQ(requests[3].substr(0, requests[3].find('\r')),
            "GET /" + archive_ + "?# HTTP/1.1");
}

// A cache's copy of the old release, of another size, under the classic
// name: refused on its headers, and the next server gives the signed one.
TEST_P(ObjectStoreTest, AStaleCopyOfAnotherSizeFailsOnItsHeaders) {
  HttpTestServer stale;  // index 1: tried first
  HttpTestServer good;   // index 0: tried next
  site_.WriteCommandFile(
      CommandFile({"server mirror1.test:" + std::to_string(good.port()),
                   "server mirror2.test:" + std::to_string(stale.port()),
                   Keyword("update") + " core", "run " + Client()}));
  PublishVersion(1, false, false);
  const std::string old_archive =
      ReadFileOrDie(site_.folder() + "/" + archive_);
  stale.Serve("/" + archive_, FileReply(old_archive + std::string(999, 's')));
  ServeSite(good, false);
  StartNginx();
  InstallClient(Client());

  ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;
  ExpectGame(1);
  const std::string size = std::to_string(old_archive.size());
  EXPECT_TRUE(LogHas(
      "Warning: Download of " + archive_ + " from mirror2.test is " +
      std::to_string(old_archive.size() + 999) + " bytes, not " + size + "\n"))
      << Log();
  EXPECT_EQ(stale.RequestCount("/" + archive_), 1);
}

// The same site, store and all, to a launcher without keys: the requests
// and the log of a site signed without the store.
TEST_P(ObjectStoreTest, WithoutKeysTheStoreChangesNothing) {
  keys_ = false;
  HttpTestServer mirror;
  ServeCommandFileOf(mirror);
  StartNginx();
  auto run = [&](bool objects) {
    PublishVersion(1, objects, true, objects ? 2 : 1);
    ServeSite(mirror, objects);
    RemoveGameFolder();
    fs::create_directories(game_ + "/data");
    InstallClient(Client());
    const size_t before = mirror.Requests().size();
    EXPECT_EQ(Run()->exit_code(), 0) << last_errors_;
    ExpectGame(1);
    return std::make_pair(Log(), RequestsSince(mirror, before));
  };
  const auto classic = run(false);
  const auto with_store = run(true);
  EXPECT_EQ(with_store.first, classic.first);
  EXPECT_EQ(with_store.second, classic.second);
  ASSERT_EQ(with_store.second.size(), 1u);
  EXPECT_EQ(with_store.second[0],
            "GET /" + archive_ +
                "?# HTTP/1.1\r\nUser-Agent: Tessary/20081214\r\nHost: "
                "mirror1.test\r\nPragma: no-cache\r\nCache-Control: "
                "no-cache\r\nAccept: */*\r\nConnection: close\r\n\r\n");
}

TARVOLEN_FOR_EACH_RUNNER(ObjectStoreTest);

}  // namespace
}  // namespace tarvolen::testing
