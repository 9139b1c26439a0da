// A fleet of launchers with keys updating through a real caching proxy:
// nginx with the operator's guide's proxy_cache configuration
// (docs/nginx/tarvolen-cache.conf, as it is) in front of an origin nginx
// serving a site signed with its object store. The origin must see each
// object once however many players patch from it, Range misses included,
// and the command file and the manifest from every player.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "archive/archive_name.h"
#include "tests/e2e/posix/game_folder.h"
#include "tests/support/fakes.h"

namespace tarvolen::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kRunTimeoutMs = 60000;
constexpr size_t kEntrySize = 100000;
constexpr int kLaunchers = 20;
// nginx allows a response the rate times its whole seconds plus one, in
// sends of sendfile_max_chunk.
constexpr char kSlowOrigin[] = "limit_rate 150k; sendfile_max_chunk 16k;";

fs::path Docs() { return fs::path(__FILE__).parent_path() / "../../../docs"; }

// One request of an nginx access log (the combined format).
struct Logged {
  std::string target;
  int status = 0;
  size_t bytes = 0;
};

std::vector<Logged> Requests(const std::string& log) {
  std::vector<Logged> requests;
  const std::regex line("\"GET ([^ ]+) HTTP/1\\.[01]\" ([0-9]+) ([0-9]+) ");
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end;
       ++it) {
    requests.push_back({(*it)[1].str(), std::stoi((*it)[2].str()),
                        std::stoul((*it)[3].str())});
  }
  return requests;
}

class CacheProxyTest : public GameFolderTest {
 protected:
  // The proxy has the guide's port 80 on IPv4; its proxy_pass names
  // origin.example, which the origin answers on IPv6 loopback.
  const char* Hosts() const override { return hosts_.c_str(); }
  bool WithKeys() const override { return true; }

  // Publishes version `version` of "core" (four entries of noise, two of
  // which change with the version, so that a patch asks for two ranges)
  // with its block index, and signs the site with its object store.
  void PublishVersion(unsigned version) {
    Source("data/a.dat", NoiseData(kEntrySize, 1));
    Source("data/b.dat", NoiseData(kEntrySize, 10 + version));
    Source("data/c.dat", NoiseData(kEntrySize, 3));
    Source("data/d.dat", NoiseData(kEntrySize, 20 + version));
    fs::remove(site_.folder() + "/" + archive_);
    fs::remove(site_.folder() + "/" + archive_ + ".blocks");
    site_.Publish("core", source_,
                  {"data/a.dat", "data/b.dat", "data/c.dat", "data/d.dat"},
                  "raw");
    ChildProcess::Options options;
    options.program = PublisherPath();
    options.arguments = {"sign",
                         "--key",
                         std::string(TARVOLEN_TEST_KEYS_DIR) + "/first.key",
                         "--serial",
                         std::to_string(version),
                         "--expires",
                         "2099-01-01T00:00:00Z",
                         "--site",
                         TARVOLEN_TEST_SITE_NAME,
                         "--objects",
                         site_.folder()};
    ChildProcess publisher(options);
    ASSERT_TRUE(publisher.WaitForExit(kRunTimeoutMs));
    ASSERT_EQ(publisher.exit_code(), 0) << publisher.Errors();
  }

  // The objects the site's manifest names (objects/<sha256>.qar and
  // .blocks), with their sizes.
  std::map<std::string, size_t> Objects() {
    const std::string manifest =
        ReadFileOrDie(site_.folder() + "/tarvolen.manifest");
    std::map<std::string, size_t> objects;
    const std::regex line("file ([0-9a-f]{64}) ([0-9]+) (qar[^\n]*)\n");
    for (std::sregex_iterator it(manifest.begin(), manifest.end(), line), end;
         it != end; ++it) {
      const std::string name = (*it)[3].str();
      const bool index =
          name.size() > 7 && name.compare(name.size() - 7, 7, ".blocks") == 0;
      objects["/objects/" + (*it)[1].str() + (index ? ".blocks" : ".qar")] =
          std::stoul((*it)[2].str());
    }
    return objects;
  }

  // Expects `folder` to hold version `version` of the game byte for byte.
  void ExpectGame(const std::string& folder, unsigned version) {
    SCOPED_TRACE(folder);
    // Compared as truth values: the bytes would not help in a message.
    EXPECT_TRUE(ReadFileOrDie(folder + "/data/a.dat") ==
                NoiseData(kEntrySize, 1));
    EXPECT_TRUE(ReadFileOrDie(folder + "/data/b.dat") ==
                NoiseData(kEntrySize, 10 + version));
    EXPECT_TRUE(ReadFileOrDie(folder + "/data/c.dat") ==
                NoiseData(kEntrySize, 3));
    EXPECT_TRUE(ReadFileOrDie(folder + "/data/d.dat") ==
                NoiseData(kEntrySize, 20 + version));
    EXPECT_TRUE(ReadFileOrDie(folder + "/" + archive_) ==
                ReadFileOrDie(site_.folder() + "/" + archive_));
    for (const auto& entry : fs::directory_iterator(folder)) {
      EXPECT_NE(entry.path().filename().string().rfind("TMP", 0), 0u)
          << entry.path();
    }
  }

  const std::string hosts_ = std::string(kGameHosts) + "::1 origin.example\n";
  const std::string archive_ = ArchiveLocalName("core");
  NginxServer cache_;
};

TEST_F(CacheProxyTest, EveryObjectLeavesTheOriginOnceForAFleetOfPatches) {
  site_.WriteCommandFile(
      CommandFile({"server update1.tarvolen.example",
                   Keyword("update") + " core", "run " + Client()}));
  PublishVersion(1);
  // A slow origin (an archive takes it a few seconds), so that the players'
  // misses meet at the cache while its fetch from the origin runs.
  ASSERT_TRUE(nginx_.Start(root_.path() + "/origin", site_.folder(), 80,
                           "[::1]", kSlowOrigin))
      << nginx_.ErrorLog();
  ASSERT_TRUE(cache_.StartCacheConf(
      root_.path() + "/cache", (Docs() / "nginx/tarvolen-cache.conf").string()))
      << cache_.ErrorLog();
  InstallClient(Client());
  ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;
  ExpectGame(game_, 1);
  ASSERT_FALSE(Requests(nginx_.AccessLog()).empty())
      << "the first install did not go through the cache to the origin";

  // Every player holds the old release in a game folder of its own.
  std::vector<std::string> folders;
  for (int i = 0; i < kLaunchers; ++i) {
    folders.push_back(root_.path() + "/game-" + std::to_string(i));
    fs::copy(game_, folders.back(), fs::copy_options::recursive);
    for (const auto& entry : fs::directory_iterator(folders.back())) {
      if (entry.path().filename().string().rfind("launch-", 0) == 0) {
        fs::remove(entry.path());
      }
    }
  }
  PublishVersion(2);
  const size_t before = Requests(nginx_.AccessLog()).size();
  const size_t cache_before = Requests(cache_.AccessLog()).size();

  // All at once: the cache's misses meet while its first fetch runs.
  std::vector<std::unique_ptr<LauncherRun>> runs;
  for (const std::string& folder : folders) {
    runs.push_back(runner_->StartWithKeys(folder, {}));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(folders[i]);
    ASSERT_TRUE(runs[i]->WaitForExit(kRunTimeoutMs)) << runs[i]->Errors();
    EXPECT_EQ(runs[i]->exit_code(), 0) << runs[i]->Errors();
  }
  for (const std::string& folder : folders) {
    ExpectGame(folder, 2);
    const std::string log = ReadFileOrDie(folder + "/tessary.bug");
    EXPECT_NE(log.find("Patched core with "), std::string::npos) << log;
    EXPECT_EQ(log.find("Warning: "), std::string::npos) << log;
    EXPECT_TRUE(
        WaitUntil([&] { return fs::exists(folder + "/launch-1.args"); }, 10000))
        << folder << ": the fake client recorded no start";
  }

  // The players patched with ranges of the new archive's object...
  int ranges = 0;
  const std::vector<Logged> at_cache = Requests(cache_.AccessLog());
  for (size_t i = cache_before; i < at_cache.size(); ++i) {
    if (at_cache[i].status == 206) ++ranges;
  }
  EXPECT_GE(ranges, 2 * kLaunchers);
  // ...and the origin sent each new object once, whole, and the command
  // file and the manifest to every player.
  const std::map<std::string, size_t> objects = Objects();
  ASSERT_EQ(objects.size(), 2u);
  std::map<std::string, int> fetches;
  int command_files = 0, manifests = 0;
  const std::vector<Logged> at_origin = Requests(nginx_.AccessLog());
  for (size_t i = before; i < at_origin.size(); ++i) {
    const Logged& request = at_origin[i];
    const std::string path = request.target.substr(0, request.target.find('?'));
    EXPECT_EQ(request.status, 200) << request.target;
    if (path == "/tarvolen.lc") {
      ++command_files;
    } else if (path == "/tarvolen.manifest") {
      ++manifests;
    } else {
      ++fetches[path];
      ASSERT_EQ(objects.count(path), 1u) << request.target;
      EXPECT_EQ(request.bytes, objects.at(path)) << request.target;
    }
  }
  EXPECT_EQ(command_files, kLaunchers);
  EXPECT_EQ(manifests, kLaunchers);
  for (const auto& [path, size] : objects) {
    EXPECT_EQ(fetches[path], 1) << path << " of " << size << " bytes";
  }
}

}  // namespace
}  // namespace tarvolen::testing
