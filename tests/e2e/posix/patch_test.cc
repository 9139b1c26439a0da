// Archives of a signed site with block indexes: a launcher with keys fetches
// only the blocks it has no copy of, with Range requests, resumes what a
// run left behind, and falls back to the whole archive whenever the index
// or a server cannot be trusted; a launcher without keys never notices.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive_name.h"
#include "delta/block_index.h"
#include "delta/index_builder.h"
#include "delta/segmented_index.h"
#include "platform/files.h"
#include "tests/e2e/posix/game_folder.h"
#include "tests/support/http_test_server.h"

namespace tarvolen::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kKillWaitMs = 20000;
constexpr int64_t kExpires = 4102444800;  // 2100-01-01T00:00:00Z
constexpr size_t kEntrySize = 100000;

class PatchFixture : public GameFolderTest {
 protected:
  bool WithKeys() const override { return true; }

  // The game's files of version `version`: four entries of noise, of which
  // "data/b.dat" (of `b_size` bytes) changes from version to version.
  void Sources(unsigned version, size_t b_size) {
    Source("data/a.dat", NoiseData(kEntrySize, 1));
    Source("data/b.dat", NoiseData(b_size, 10 + version));
    Source("data/c.dat", NoiseData(kEntrySize, 3));
    Source("data/d.dat", NoiseData(kEntrySize, 4));
  }

  // Publishes version `version` of "core" with its index and a manifest
  // over the site; returns the archive's bytes.
  std::string PublishVersion(unsigned version, size_t b_size = kEntrySize,
                             IndexVersion index_version = IndexVersion::kV2) {
    Sources(version, b_size);
    fs::remove(site_.folder() + "/" + archive_);
    site_.Publish("core", source_,
                  {"data/a.dat", "data/b.dat", "data/c.dat", "data/d.dat"},
                  "raw");
    WriteIndex(index_version);
    Sign(version);
    return ReadFileOrDie(site_.folder() + "/" + archive_);
  }

  void WriteIndex(IndexVersion version) {
    std::unique_ptr<Files> files = NewNativeFiles();
    BlockIndex index;
    std::string error;
    const std::string archive = site_.folder() + "/" + archive_;
    ASSERT_TRUE(
        BuildBlockIndex(*files, archive.c_str(), "core", &index, &error))
        << error;
    ASSERT_TRUE(WriteBlockIndexFile(*files, (archive + ".blocks").c_str(),
                                    index, &error, version))
        << error;
  }

  // A manifest over the command file and every file of the site beginning
  // with "qar" or "QAR", signed with the first test key.
  void Sign(int64_t serial) {
    const std::string key = std::string(TARVOLEN_TEST_KEYS_DIR) + "/first.key";
    site_.WriteSignedManifest(TARVOLEN_TEST_SITE_NAME, serial, kExpires, key);
  }

  // Waits up to kKillWaitMs (on a quiet machine) for the file at `path` to
  // hold more than `size` bytes.
  static ::testing::AssertionResult WaitForFileOver(const std::string& path,
                                                    uintmax_t size) {
    return WaitUntil(
               [&] {
                 std::error_code error;
                 return fs::file_size(path, error) > size && !error;
               },
               kKillWaitMs)
           << ": " << path << " never held more than " << size << " bytes";
  }

  void ServeCore(const std::vector<std::string>& servers) {
    std::vector<std::string> lines;
    for (const std::string& server : servers)
      lines.push_back("server " + server);
    lines.push_back(Keyword("update") + " core");
    lines.push_back("run " + Client());
    site_.WriteCommandFile(CommandFile(lines));
  }

  // The bytes fetched of the log's "Patched core with F of S bytes
  // fetched" line, -1 when it has none; S must be `size`.
  int64_t PatchedBytes(size_t size) {
    std::smatch match;
    const std::string log = Log();
    if (!std::regex_search(log, match,
                           std::regex("Patched core with ([0-9]+) of ([0-9]+) "
                                      "bytes fetched\n"))) {
      return -1;
    }
    EXPECT_EQ(match[2].str(), std::to_string(size));
    return std::stoll(match[1].str());
  }

  // The game's files are those of version `version` (compared without
  // printing them).
  void ExpectVersion(unsigned version, size_t b_size = kEntrySize) {
    EXPECT_TRUE(ReadFileOrDie(game_ + "/data/b.dat") ==
                NoiseData(b_size, 10 + version))
        << "data/b.dat is not of version " << version;
    EXPECT_TRUE(ReadFileOrDie(game_ + "/data/a.dat") ==
                NoiseData(kEntrySize, 1));
    EXPECT_TRUE(ReadFileOrDie(game_ + "/data/d.dat") ==
                NoiseData(kEntrySize, 4));
  }

  // The requests for the ranges of a patch that nginx logged from offset
  // `from` of its access log on: their "206" lines, but those of the 24
  // bytes an archive's check asks for.
  // The ranges of the archive itself that nginx answered after `from`,
  // less the 24 check bytes a keyed launcher asks for alone.
  int PatchRangeAnswers(size_t from = 0) {
    std::istringstream log(nginx_.AccessLog().substr(from));
    const std::regex partial(archive_ + "[^.]* HTTP/1.1\" 206 ([0-9]+) ");
    int count = 0;
    std::smatch found;
    for (std::string line; std::getline(log, line);) {
      if (std::regex_search(line, found, partial) && found[1] != "24") ++count;
    }
    return count;
  }

  // Serves `archive` from `mirror` slowly, with ranges, and cancels a run
  // in the middle of its download; then serves it at full speed. The index
  // is served with `index_ranges`: a server that ignores Range sends it
  // whole, and the run leaves it beside part of the archive in "TMP" + its
  // name; one that serves them is asked for its top level alone, which the
  // run does not leave.
  void CutDownload(HttpTestServer& mirror, const std::string& archive,
                   Reply::Ranges index_ranges = Reply::Ranges::kIgnore) {
    mirror.Serve("/" + archive_, SlowReply(archive, archive.size() / 3 + 4096));
    Reply index = FileReply(ReadFileOrDie(site_.folder() + "/" + index_));
    index.ranges = index_ranges;
    mirror.Serve("/" + index_, index);
    std::unique_ptr<LauncherRun> first = StartRun();
    const std::string temporary = game_ + "/TMP" + archive_;
    ASSERT_TRUE(WaitForFileOver(temporary, archive.size() / 3));
    first->Stop();  // Cancel, as a player does: the process ends at once
    ASSERT_LT(fs::file_size(temporary), archive.size());
    ASSERT_EQ(fs::exists(game_ + "/" + index_),
              index_ranges == Reply::Ranges::kIgnore);
    Reply fast = FileReply(archive);
    fast.ranges = Reply::Ranges::kServe;
    mirror.Serve("/" + archive_, fast);
  }

  // A download cut with its index served as `index_ranges` says, its kept
  // part then damaged: the next run's patched file fails the manifest, and
  // the archive is fetched whole, with nothing of the patch left.
  void ExpectADamagedKeptPartEndsInTheWholeArchive(Reply::Ranges index_ranges) {
    HttpTestServer mirror;
    ServeCore({Mirror(mirror)});
    const std::string archive = PublishVersion(1);
    StartNginx();
    InstallClient(Client());
    CutDownload(mirror, archive, index_ranges);
    if (HasFatalFailure()) return;
    const std::string temporary = game_ + "/TMP" + archive_;
    std::string kept = ReadFileOrDie(temporary);
    kept[kept.size() / 2] ^= 0x20;
    WriteFileOrDie(temporary, kept);

    ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;
    ExpectVersion(1);
    EXPECT_TRUE(ReadFileOrDie(game_ + "/" + archive_) == archive);
    EXPECT_TRUE(LogHas("Warning: patched file " + archive_ +
                       " does not match tarvolen.manifest\n"))
        << Log();
    EXPECT_TRUE(LogHas("Downloading core from 127.0.0.1\n")) << Log();
    EXPECT_EQ(PatchedBytes(archive.size()), -1);
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_FALSE(fs::exists(game_ + "/" + index_));
  }

  // `archive` served with ranges, slowly; with `stop`, a range's answer
  // stands still before that byte of the file until the run is stopped, so
  // that however slowly the machine runs, the cut falls short of the end.
  static Reply SlowReply(const std::string& archive,
                         size_t stop = static_cast<size_t>(-1)) {
    Reply slow = FileReply(archive);
    slow.ranges = Reply::Ranges::kServe;
    slow.drip_bytes = 4096;
    slow.drip_pause_ms = 20;
    slow.range_stop = stop;
    slow.after = Reply::After::kSilence;
    return slow;
  }

  // The requests for the archive and its index that `mirror` had from its
  // `from`th on, in order: each its path and, when it asked for a range,
  // " bytes=F-L".
  std::vector<std::string> Asked(const HttpTestServer& mirror, size_t from) {
    const std::regex target("^GET (/[^ ?]*)");
    const std::regex range("\r\nRange: (bytes=[0-9]+-[0-9]+)\r\n");
    std::vector<std::string> asked;
    const std::vector<std::string> requests = mirror.Requests();
    for (size_t i = from; i < requests.size(); ++i) {
      std::smatch path;
      if (!std::regex_search(requests[i], path, target)) continue;
      if (path[1] != "/" + archive_ && path[1] != "/" + index_) continue;
      std::string one = path[1].str();
      std::smatch bytes;
      if (std::regex_search(requests[i], bytes, range)) {
        one.append(" ").append(bytes[1].str());
      }
      asked.push_back(one);
    }
    return asked;
  }

  // How Asked shows a request of `name` for its bytes from `first` on, of
  // a file of `size` bytes.
  static std::string RangeOf(const std::string& name, int64_t first,
                             int64_t size) {
    std::ostringstream asked;
    asked << "/" << name << " bytes=" << first << "-" << size - 1;
    return asked.str();
  }

  // Where the first whole block a temporary file of `kept` bytes lacks
  // begins: what its resume asks for first.
  static int64_t WholeBlocksEnd(int64_t kept) {
    return 24 + (kept - 24) / 1024 * 1024;
  }

  std::string Mirror(const HttpTestServer& server) {
    return "127.0.0.1:" + std::to_string(server.port());
  }

  const std::string archive_ = ArchiveLocalName("core");
  const std::string index_ = archive_ + ".blocks";
};

class PatchTest : public PatchFixture {};

class PatchRunTest : public PatchFixture,
                     public ::testing::WithParamInterface<RunnerKind> {
 protected:
  RunnerKind Kind() const override { return GetParam(); }
};

TEST_P(PatchRunTest, OnlyTheChangedEntryIsFetched) {
  ServeCore({"127.0.0.1"});
  PublishVersion(1);
  StartNginx();
  InstallClient(Client());
  ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;
  ExpectVersion(1);

  const std::string second = PublishVersion(2);
  ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;
  ExpectVersion(2);
  EXPECT_TRUE(ReadFileOrDie(game_ + "/" + archive_) == second);
  const int64_t fetched = PatchedBytes(second.size());
  // The changed entry and the blocks it shares with its neighbours.
  EXPECT_GE(fetched, static_cast<int64_t>(kEntrySize));
  EXPECT_LE(fetched, static_cast<int64_t>(kEntrySize + 3 * 1024)) << Log();
  EXPECT_TRUE(LogHas("Patching core from 127.0.0.1\n")) << Log();
  EXPECT_FALSE(LogHas("Warning: ")) << Log();
  EXPECT_GE(PatchRangeAnswers(), 1);
  EXPECT_TRUE(TemporaryFiles().empty());
  EXPECT_FALSE(fs::exists(game_ + "/" + index_));

  // Current: nothing is fetched, not even the index.
  const size_t requests = nginx_.AccessLog().size();
  ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;
  EXPECT_TRUE(LogHas("Existing file matches download.  Skipping core\n"));
  EXPECT_EQ(nginx_.AccessLog().substr(requests).find(".qar"),
            std::string::npos);
}

// An entry grown by several segments: of the version 2 index, only the
// top level and the records of the two segments that hold the entry's
// ends beside old bytes are fetched; the segments wholly inside it have
// their records made from their blocks, and the segments after it are
// found where they moved to in the old archive.
TEST_P(PatchRunTest, AVersion2IndexIsFetchedOnlyWhereNoOldCopyMakesIt) {
  ServeCore({"127.0.0.1"});
  PublishVersion(1);
  StartNginx();
  InstallClient(Client());
  ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;

  constexpr size_t kGrown = 7 * kEntrySize;
  const std::string second = PublishVersion(2, kGrown);
  const size_t before = nginx_.AccessLog().size();
  ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;
  ExpectVersion(2, kGrown);
  EXPECT_TRUE(ReadFileOrDie(game_ + "/" + archive_) == second);
  EXPECT_FALSE(LogHas("Warning: ")) << Log();
  const int64_t fetched = PatchedBytes(second.size());
  EXPECT_GE(fetched, static_cast<int64_t>(kGrown));
  EXPECT_LE(fetched, static_cast<int64_t>(kGrown + 3 * 1024)) << Log();

  // Four segments: 0 holds a.dat and b.dat's start, 3 its end and the
  // rest; 1 and 2 are b.dat's alone.
  const int64_t blocks = BlockCount(static_cast<int64_t>(second.size()));
  ASSERT_EQ(SegmentCount(static_cast<int64_t>(second.size())), 4);
  const std::string requests = nginx_.AccessLog().substr(before);
  const std::regex answer(index_ + "[^ ]* HTTP/1.1\" ([0-9]+) ([0-9]+) ");
  std::string statuses;
  int64_t index_bytes = 0;
  for (std::sregex_iterator it(requests.begin(), requests.end(), answer);
       it != std::sregex_iterator(); ++it) {
    statuses += (*it)[1].str() + " ";
    index_bytes += std::stoll((*it)[2].str());
  }
  EXPECT_EQ(statuses, "206 206 206 ") << requests;
  EXPECT_EQ(index_bytes, IndexTopSize(static_cast<int64_t>(second.size())) +
                             20 * (256 + blocks - 3 * 256))
      << requests;
}

// The top level of a version 2 index is fetched, then the records of the
// one segment where the old archive's blocks differ (the changed entry
// lies in the first of the two), each with a range; a site that still
// serves version 1 indexes patches as before, the index fetched whole.
TEST_F(PatchTest, AnIndexIsFetchedInPartsOrWholeByItsVersion) {
  ServeCore({"127.0.0.1"});
  StartNginx();
  InstallClient();
  // Versions 1 and 2 of the game with version 2 indexes, then 3 and 4
  // with version 1 indexes.
  for (IndexVersion version : {IndexVersion::kV2, IndexVersion::kV1}) {
    const bool parts = version == IndexVersion::kV2;
    SCOPED_TRACE(parts ? "version 2" : "version 1");
    const unsigned old_version = parts ? 1 : 3;
    PublishVersion(old_version, kEntrySize, version);
    ASSERT_EQ(RunLauncher({}, TARVOLEN_SIGNED_LAUNCHER_PATH), 0)
        << last_errors_;
    ExpectVersion(old_version);
    const std::string second =
        PublishVersion(old_version + 1, kEntrySize, version);
    const size_t before = nginx_.AccessLog().size();
    ASSERT_EQ(RunLauncher({}, TARVOLEN_SIGNED_LAUNCHER_PATH), 0)
        << last_errors_;
    ExpectVersion(old_version + 1);
    EXPECT_TRUE(ReadFileOrDie(game_ + "/" + archive_) == second);
    const int64_t fetched = PatchedBytes(second.size());
    EXPECT_GE(fetched, static_cast<int64_t>(kEntrySize));
    EXPECT_LE(fetched, static_cast<int64_t>(kEntrySize + 3 * 1024)) << Log();
    EXPECT_FALSE(LogHas("Warning: ")) << Log();
    const std::string requests = nginx_.AccessLog().substr(before);
    // The index's requests by the status of their answers.
    const std::regex answer(index_ + "[^ ]* HTTP/1.1\" ([0-9]+) ");
    std::string statuses;
    for (std::sregex_iterator it(requests.begin(), requests.end(), answer);
         it != std::sregex_iterator(); ++it) {
      statuses += (*it)[1].str() + " ";
    }
    EXPECT_EQ(statuses, parts ? "206 206 " : "200 ") << requests;
  }
}

// No old archive: every block is fetched. Cancelled by the player in the
// middle, the next run keeps what came and fetches the rest.
TEST_P(PatchRunTest, ADownloadCutOffIsResumed) {
  HttpTestServer mirror;
  ServeCore({Mirror(mirror)});
  const std::string archive = PublishVersion(1);
  StartNginx();
  InstallClient(Client());
  CutDownload(mirror, archive);
  if (HasFatalFailure()) return;

  const int index_requests = mirror.RequestCount("/" + index_);
  ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;
  ExpectVersion(1);
  EXPECT_EQ(mirror.RequestCount("/" + index_), index_requests);
  const int64_t fetched = PatchedBytes(archive.size());
  EXPECT_GT(fetched, 0) << Log();
  EXPECT_LT(fetched, static_cast<int64_t>(archive.size() * 3 / 4)) << Log();
  EXPECT_TRUE(TemporaryFiles().empty());
}

// A whole fetch and a patch each keep the index of the archive they put in
// place, and the next patch takes from it the blocks that stand at their
// place. A kept index that no longer describes the archive is passed over;
// one that the archive's stamp cannot unmask costs a whole fetch, never a
// wrong archive.
TEST_P(PatchRunTest, TheKeptIndexServesTheNextPatchUnlessItIsStale) {
  ServeCore({"127.0.0.1"});
  PublishVersion(1);
  StartNginx();
  InstallClient(Client());
  ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;
  const std::string kept = game_ + "/" + archive_ + ".kept";
  const std::string local = game_ + "/" + archive_;
  EXPECT_TRUE(fs::exists(kept));

  for (unsigned version : {2u, 3u}) {
    SCOPED_TRACE(version);
    const std::string archive = PublishVersion(version);
    ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;
    ExpectVersion(version);
    EXPECT_TRUE(ReadFileOrDie(local) == archive);
    EXPECT_LE(PatchedBytes(archive.size()),
              static_cast<int64_t>(kEntrySize + 3 * 1024))
        << Log();
    EXPECT_FALSE(LogHas("Warning: ")) << Log();
    EXPECT_TRUE(fs::exists(kept));
  }

  // A byte of block 1, in data/a.dat, which every version shares.
  auto damage_block_1 = [&] {
    std::string bytes = ReadFileOrDie(local);
    bytes[24 + 1024 + 10] ^= 1;
    WriteFileOrDie(local, bytes);
  };
  struct Case {
    const char* what;
    std::function<void()> damage;
    bool whole;  // the patch fails its line and the archive is fetched whole
  } cases[] = {
      {"the archive changed since",
       [&] {
         const fs::file_time_type time = fs::last_write_time(local);
         damage_block_1();
         fs::last_write_time(local, time + std::chrono::seconds(2));
       },
       false},
      {"the kept index cut short",
       [&] { fs::resize_file(kept, fs::file_size(kept) - 1); }, false},
      {"the archive changed, its time put back",
       [&] {
         const fs::file_time_type time = fs::last_write_time(local);
         damage_block_1();
         fs::last_write_time(local, time);
       },
       true},
  };
  unsigned version = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(fs::exists(kept));
    c.damage();
    const std::string archive = PublishVersion(version);
    ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;
    ExpectVersion(version);
    EXPECT_TRUE(ReadFileOrDie(local) == archive);
    EXPECT_EQ(LogHas("Warning: patched file " + archive_ +
                     " does not match tarvolen.manifest\n"),
              c.whole)
        << Log();
    if (!c.whole) {
      EXPECT_LE(PatchedBytes(archive.size()),
                static_cast<int64_t>(kEntrySize + 4 * 1024))
          << Log();
    }
    EXPECT_TRUE(fs::exists(kept));
    ++version;
  }
}

// What a cut download kept is taken as it stands, and the manifest judges
// the finished file: a kept part damaged since fails it, and the archive
// is fetched whole.
TEST_P(PatchRunTest, ADamagedKeptPartOfACutDownloadEndsInTheWholeArchive) {
  ExpectADamagedKeptPartEndsInTheWholeArchive(Reply::Ranges::kIgnore);
}

// A first download has no old blocks to take: of the version 2 index only
// the top level is fetched, for the archive's checksum header, and then the
// archive with one range; the manifest judges it, and its kept index is
// made for the next patch.
TEST_P(PatchRunTest, AFirstDownloadFetchesTheIndexTopLevelThenTheArchive) {
  HttpTestServer mirror;
  ServeCore({Mirror(mirror)});
  const std::string archive = PublishVersion(1);
  const int64_t size = static_cast<int64_t>(archive.size());
  Reply index = FileReply(ReadFileOrDie(site_.folder() + "/" + index_));
  index.ranges = Reply::Ranges::kServe;
  mirror.Serve("/" + index_, index);
  Reply whole = FileReply(archive);
  whole.ranges = Reply::Ranges::kServe;
  mirror.Serve("/" + archive_, whole);
  StartNginx();
  InstallClient(Client());

  ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;
  ExpectVersion(1);
  EXPECT_TRUE(ReadFileOrDie(game_ + "/" + archive_) == archive);
  EXPECT_EQ(Asked(mirror, 0),
            (std::vector<std::string>{RangeOf(index_, 0, IndexTopSize(size)),
                                      RangeOf(archive_, 0, size)}));
  EXPECT_EQ(PatchedBytes(archive.size()), size) << Log();
  EXPECT_FALSE(LogHas("Warning: ")) << Log();
  EXPECT_TRUE(TemporaryFiles().empty());
  EXPECT_FALSE(fs::exists(game_ + "/" + index_));
  EXPECT_TRUE(fs::exists(game_ + "/" + archive_ + ".kept"));
}

// A first download cut off, and its resume cut off again: each next run
// fetches the top level of the index and the archive from the first whole
// block the last one did not leave, and the last run finishes it.
TEST_P(PatchRunTest, ACutFirstDownloadIsResumedFromTheCutEachTime) {
  HttpTestServer mirror;
  ServeCore({Mirror(mirror)});
  const std::string archive = PublishVersion(1);
  const int64_t size = static_cast<int64_t>(archive.size());
  const std::string top = RangeOf(index_, 0, IndexTopSize(size));
  Reply index = FileReply(ReadFileOrDie(site_.folder() + "/" + index_));
  index.ranges = Reply::Ranges::kServe;
  mirror.Serve("/" + index_, index);
  StartNginx();
  InstallClient(Client());
  const std::string temporary = game_ + "/TMP" + archive_;

  int64_t from = 0;
  for (const uintmax_t cut : {archive.size() / 3, archive.size() * 2 / 3}) {
    SCOPED_TRACE(cut);
    mirror.Serve("/" + archive_, SlowReply(archive, cut + 4096));
    const size_t before = mirror.Requests().size();
    std::unique_ptr<LauncherRun> run = StartRun();
    ASSERT_TRUE(WaitForFileOver(temporary, cut));
    run->Stop();  // Cancel, as a player does: the process ends at once
    EXPECT_EQ(Asked(mirror, before),
              (std::vector<std::string>{top, RangeOf(archive_, from, size)}));
    const int64_t kept = static_cast<int64_t>(fs::file_size(temporary));
    ASSERT_LT(kept, size);
    EXPECT_FALSE(fs::exists(game_ + "/" + index_));
    from = WholeBlocksEnd(kept);
  }
  Reply fast = FileReply(archive);
  fast.ranges = Reply::Ranges::kServe;
  mirror.Serve("/" + archive_, fast);
  const size_t before = mirror.Requests().size();
  ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;
  ExpectVersion(1);
  EXPECT_TRUE(ReadFileOrDie(game_ + "/" + archive_) == archive);
  EXPECT_EQ(Asked(mirror, before),
            (std::vector<std::string>{top, RangeOf(archive_, from, size)}));
  EXPECT_EQ(PatchedBytes(archive.size()), size - from) << Log();
  EXPECT_FALSE(LogHas("Warning: ")) << Log();
  EXPECT_TRUE(TemporaryFiles().empty());
  EXPECT_FALSE(fs::exists(game_ + "/" + index_));
  EXPECT_TRUE(fs::exists(game_ + "/" + archive_ + ".kept"));
}

// As ADamagedKeptPartOfACutDownloadEndsInTheWholeArchive, with an index
// whose top level alone was fetched: the manifest still judges the kept
// part, and nothing of the failed patch is left.
TEST_P(PatchRunTest, ADamagedKeptPartBehindAFetchedTopLevelEndsInTheWhole) {
  ExpectADamagedKeptPartEndsInTheWholeArchive(Reply::Ranges::kServe);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(fs::exists(game_ + "/" + archive_ + ".kept"));
}

TARVOLEN_FOR_EACH_RUNNER(PatchRunTest);

// An entry that grows moves every entry after it off its blocks' places:
// the blocks before it are found where they stand, those after it wherever
// they moved to (by a number of bytes that is no multiple of a block).
TEST_F(PatchTest, EntriesMovedByAGrownEntryAreFoundWhereTheyMoved) {
  ServeCore({"127.0.0.1"});
  PublishVersion(1);
  StartNginx();
  InstallClient(Client());
  ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;

  constexpr size_t kGrown = kEntrySize + 1500;
  const std::string second = PublishVersion(2, kGrown);
  ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;
  ExpectVersion(2, kGrown);
  EXPECT_TRUE(ReadFileOrDie(game_ + "/" + archive_) == second);
  const int64_t fetched = PatchedBytes(second.size());
  EXPECT_GE(fetched, static_cast<int64_t>(kGrown));
  EXPECT_LE(fetched, static_cast<int64_t>(kGrown + 3 * 1024)) << Log();
  EXPECT_FALSE(LogHas("Warning: ")) << Log();
}

// A download cut short, then a new release: what was kept is of the
// earlier archive, whose blocks are found where they stand, as an old
// archive's would be.
TEST_F(PatchTest, ACutDownloadOfAnEarlierReleaseIsPatchedFromItsBlocks) {
  HttpTestServer mirror;
  ServeCore({Mirror(mirror)});
  const std::string first = PublishVersion(1);
  StartNginx();
  InstallClient(Client());
  CutDownload(mirror, first);
  if (HasFatalFailure()) return;
  const std::string second = PublishVersion(2);
  mirror.Serve("/" + archive_, [&] {
    Reply reply = FileReply(second);
    reply.ranges = Reply::Ranges::kServe;
    return reply;
  }());
  mirror.Serve("/" + index_,
               FileReply(ReadFileOrDie(site_.folder() + "/" + index_)));

  ASSERT_EQ(Run()->exit_code(), 0) << last_errors_;
  ExpectVersion(2);
  EXPECT_FALSE(LogHas("Warning: ")) << Log();
  // More than a third came: every block of the unchanged first entry.
  const int64_t fetched = PatchedBytes(second.size());
  EXPECT_GT(fetched, 0) << Log();
  EXPECT_LE(fetched, static_cast<int64_t>(second.size() - kEntrySize + 2048))
      << Log();
  EXPECT_TRUE(TemporaryFiles().empty());
}

// A first download's rest is one range, which a server may cut short or
// answer whole: the next server is asked from where the bytes stopped, and
// of a whole answer the bytes the temporary file already holds are left
// as they are (the manifest judges them with the rest).
TEST_F(PatchTest, AFirstDownloadIsFinishedFromWhereAServerStopped) {
  const std::string archive = PublishVersion(1);
  const int64_t size = static_cast<int64_t>(archive.size());
  const std::string top = RangeOf(index_, 0, IndexTopSize(size));
  StartNginx();
  InstallClient();

  struct Case {
    const char* fault;
    Reply::Ranges ranges;  // how the first server asked answers the archive
    int64_t kept;          // the bytes of a cut download left before
    std::vector<std::string> first_asked;
    std::vector<std::string> next_asked;  // of the other server
  };
  const int64_t half = size / 2;
  const int64_t kept_end = WholeBlocksEnd(half + 100);
  const Case cases[] = {
      {"cut short",
       Reply::Ranges::kCutShort,
       0,
       {top, RangeOf(archive_, 0, size)},
       {RangeOf(archive_, half, size)}},
      {"ignores Range",
       Reply::Ranges::kIgnore,
       half + 100,
       {top, RangeOf(archive_, kept_end, size)},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    fs::remove(game_ + "/" + archive_);
    fs::remove(game_ + "/" + archive_ + ".kept");
    if (c.kept > 0) {
      WriteFileOrDie(game_ + "/TMP" + archive_, archive.substr(0, c.kept));
    }
    Reply index = FileReply(ReadFileOrDie(site_.folder() + "/" + index_));
    index.ranges = Reply::Ranges::kServe;
    HttpTestServer good;
    HttpTestServer faulty;
    for (HttpTestServer* server : {&good, &faulty}) {
      Reply reply = FileReply(archive);
      reply.ranges = server == &good ? Reply::Ranges::kServe : c.ranges;
      server->Serve("/" + archive_, reply);
      server->Serve("/" + index_, index);
    }
    // The second server listed is asked first.
    ServeCore({Mirror(good), Mirror(faulty)});
    Sign(10);

    ASSERT_EQ(RunLauncher({}, TARVOLEN_SIGNED_LAUNCHER_PATH), 0)
        << last_errors_;
    ExpectVersion(1);
    EXPECT_TRUE(ReadFileOrDie(game_ + "/" + archive_) == archive);
    EXPECT_EQ(Asked(faulty, 0), c.first_asked);
    EXPECT_EQ(Asked(good, 0), c.next_asked);
    // Every byte that came, the whole answer's included.
    EXPECT_EQ(PatchedBytes(archive.size()), size) << Log();
    EXPECT_FALSE(LogHas("does not match")) << Log();
    EXPECT_TRUE(TemporaryFiles().empty());
    EXPECT_TRUE(fs::exists(game_ + "/" + archive_ + ".kept"));
  }
}

// A first download whose index no server sends: the top level is asked
// for in one failover of rounds, the whole index in one more (not the top
// level twice), and then the archive is fetched whole.
TEST_F(PatchTest, AnIndexNoServerSendsCostsAFirstDownloadOneTryOfEach) {
  const std::string archive = PublishVersion(1);
  StartNginx();
  InstallClient();
  HttpTestServer mirror;
  mirror.Serve("/" + index_, StatusReply("HTTP/1.1 404 Not Found"));
  Reply whole = FileReply(archive);
  whole.ranges = Reply::Ranges::kServe;
  mirror.Serve("/" + archive_, whole);
  ServeCore({Mirror(mirror)});
  Sign(10);

  ASSERT_EQ(RunLauncher({}, TARVOLEN_SIGNED_LAUNCHER_PATH), 0) << last_errors_;
  ExpectVersion(1);
  EXPECT_TRUE(ReadFileOrDie(game_ + "/" + archive_) == archive);
  EXPECT_TRUE(
      LogHas("Warning: No block index " + index_ + ": fetching core whole\n"))
      << Log();
  int top_asked = 0;
  int whole_asked = 0;
  for (const std::string& asked : Asked(mirror, 0)) {
    if (asked.rfind("/" + index_, 0) != 0) continue;
    ++(asked.find(" bytes=") != std::string::npos ? top_asked : whole_asked);
  }
  EXPECT_GT(top_asked, 0);
  EXPECT_EQ(top_asked, whole_asked);
  EXPECT_TRUE(TemporaryFiles().empty());
}

// Killed with SIGKILL while it fetches, then run again.
TEST_F(PatchTest, KilledWhileFetchingTheNextRunFetchesOnlyTheRest) {
  ServeCore({"127.0.0.1"});
  const std::string archive = PublishVersion(1);
  StartNginx("limit_rate 100k;");
  InstallClient();

  std::unique_ptr<ChildProcess> launcher =
      StartLauncher({}, TARVOLEN_SIGNED_LAUNCHER_PATH);
  const std::string temporary = game_ + "/TMP" + archive_;
  ASSERT_TRUE(WaitForFileOver(temporary, archive.size() / 2));
  launcher->Signal(SIGKILL);
  ASSERT_TRUE(launcher->WaitForExit(5000));
  // The old archive was missing: the first run fetched every block.
  EXPECT_TRUE(LogHas("Patching core from 127.0.0.1\n")) << Log();

  ASSERT_EQ(RunLauncher({}, TARVOLEN_SIGNED_LAUNCHER_PATH), 0) << last_errors_;
  ExpectVersion(1);
  const int64_t fetched = PatchedBytes(archive.size());
  EXPECT_GT(fetched, 0) << Log();
  EXPECT_LT(fetched, static_cast<int64_t>(archive.size() / 2 + 64 * 1024))
      << Log();
  EXPECT_TRUE(TemporaryFiles().empty());
}

// Servers that do not serve ranges as asked: the archive still comes, and
// nothing wrong is extracted.
TEST_F(PatchTest, AServerThatServesRangesBadlyEndsInTheRightArchive) {
  ServeCore({"127.0.0.1"});
  PublishVersion(1);
  StartNginx();
  InstallClient();
  ASSERT_EQ(RunLauncher({}, TARVOLEN_SIGNED_LAUNCHER_PATH), 0) << last_errors_;
  const std::string first = ReadFileOrDie(game_ + "/" + archive_);
  const std::string second = PublishVersion(2);
  const std::string warning_prefix = "Warning: 127.0.0.1 sent ";

  struct Case {
    const char* fault;
    Reply::Ranges ranges;
    bool patched;         // else fetched whole in the end
    const char* problem;  // a line the log must hold, "" for none
  };
  const Case cases[] = {
      // A 200 with the whole archive: taken as the download.
      {"ignores Range", Reply::Ranges::kIgnore, true, ""},
      {"wrong bytes", Reply::Ranges::kWrongBytes, false, "blocks of "},
      // Each try keeps the blocks that came whole and asks for the rest
      // only, but this server never sends a range whole.
      {"cut short", Reply::Ranges::kCutShort, false,
       " ended after 25600 of 51200 bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    WriteFileOrDie(game_ + "/" + archive_, first);
    HttpTestServer mirror;
    Reply reply = FileReply(second);
    reply.ranges = c.ranges;
    mirror.Serve("/" + archive_, reply);
    mirror.Serve("/" + index_,
                 FileReply(ReadFileOrDie(site_.folder() + "/" + index_)));
    ServeCore({Mirror(mirror)});
    Sign(10);

    ASSERT_EQ(RunLauncher({}, TARVOLEN_SIGNED_LAUNCHER_PATH), 0)
        << last_errors_;
    ExpectVersion(2);
    EXPECT_TRUE(ReadFileOrDie(game_ + "/" + archive_) == second);
    EXPECT_EQ(PatchedBytes(second.size()) >= 0, c.patched) << Log();
    if (*c.problem != '\0') {
      EXPECT_TRUE(LogHas(c.problem)) << Log();
    }
    if (c.ranges == Reply::Ranges::kIgnore) {
      EXPECT_EQ(PatchedBytes(second.size()),
                static_cast<int64_t>(second.size()));
    }
    if (c.ranges == Reply::Ranges::kWrongBytes) {
      EXPECT_TRUE(LogHas(warning_prefix)) << Log();
      EXPECT_TRUE(LogHas("Warning: Could not download " + archive_ +
                         ", giving up...\n"))
          << Log();
    }
    EXPECT_TRUE(TemporaryFiles().empty());
    // The index is of no use once the archive is in place, however it came.
    EXPECT_FALSE(fs::exists(game_ + "/" + index_));
  }
}

// An index the manifest does not vouch for, or cannot be read: a problem
// line naming it, and the archive whole as without an index.
TEST_F(PatchTest, AnIndexThatCannotBeTrustedIsPassedOverForTheWholeArchive) {
  ServeCore({"127.0.0.1"});
  PublishVersion(1);
  StartNginx();
  InstallClient();
  ASSERT_EQ(RunLauncher({}, TARVOLEN_SIGNED_LAUNCHER_PATH), 0) << last_errors_;
  const std::string first = ReadFileOrDie(game_ + "/" + archive_);
  const std::string second = PublishVersion(2);
  const std::string index_file = site_.folder() + "/" + index_;
  const std::string index = ReadFileOrDie(index_file);

  struct Case {
    const char* what;
    std::string served;  // the index file on the site
    bool signed_as_served;
    std::string problem;
  };
  // A byte of the records of the first segment, which holds the changed
  // entry: the launcher fetches it.
  std::string tampered = index;
  tampered[static_cast<size_t>(IndexTopSize(second.size())) + 100] ^= 1;
  const Case cases[] = {
      {"tampered", tampered, false,
       "Warning: downloaded file " + index_ +
           " does not match "
           "tarvolen.manifest\n"},
      {"malformed", "tarvolen-blocks 2\n", true,
       "Warning: " + index_ + " is malformed: "},
  };
  int serial = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileOrDie(game_ + "/" + archive_, first);
    WriteFileOrDie(index_file, c.served);
    if (c.signed_as_served) {
      Sign(++serial);
    } else {
      WriteFileOrDie(index_file, index);
      Sign(++serial);
      WriteFileOrDie(index_file, c.served);
    }
    const size_t before = nginx_.AccessLog().size();
    ASSERT_EQ(RunLauncher({}, TARVOLEN_SIGNED_LAUNCHER_PATH), 0)
        << last_errors_;
    EXPECT_TRUE(LogHas(c.problem)) << Log();
    EXPECT_TRUE(LogHas("Downloading core from 127.0.0.1\n")) << Log();
    EXPECT_EQ(PatchedBytes(second.size()), -1);
    ExpectVersion(2);
    // No range of the archive (a version 2 index's top level is fetched
    // with one, and so are the 24 check bytes of the whole download).
    EXPECT_EQ(PatchRangeAnswers(before), 0);
    EXPECT_FALSE(fs::exists(game_ + "/" + index_));
  }
}

// What the manifest does not list exactly: an index whose name differs in
// letter case, or a launcher without keys. Both fetch as they always did.
TEST_F(PatchTest, WithoutAnExactlyListedIndexOrWithoutKeysNothingChanges) {
  ServeCore({"127.0.0.1"});
  PublishVersion(1);
  StartNginx();
  InstallClient();
  ASSERT_EQ(RunLauncher({}, TARVOLEN_SIGNED_LAUNCHER_PATH), 0) << last_errors_;
  const std::string first = ReadFileOrDie(game_ + "/" + archive_);
  PublishVersion(2);
  std::string upper = index_;
  std::transform(upper.begin(), upper.begin() + 3, upper.begin(), ::toupper);
  fs::rename(site_.folder() + "/" + index_, site_.folder() + "/" + upper);
  Sign(30);

  struct Case {
    const char* what;
    const char* launcher;
  };
  const Case cases[] = {
      {"index named in another case", TARVOLEN_SIGNED_LAUNCHER_PATH},
      {"no keys", TARVOLEN_LAUNCHER_PATH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileOrDie(game_ + "/" + archive_, first);
    const size_t before = nginx_.AccessLog().size();
    ASSERT_EQ(RunLauncher({}, c.launcher), 0) << last_errors_;
    ExpectVersion(2);
    const std::string requests = nginx_.AccessLog().substr(before);
    EXPECT_EQ(requests.find(".blocks"), std::string::npos) << requests;
    EXPECT_EQ(PatchRangeAnswers(before), 0) << requests;
    EXPECT_TRUE(LogHas("Downloading core from 127.0.0.1\n")) << Log();
    EXPECT_FALSE(LogHas("Patch")) << Log();
  }
}

}  // namespace
}  // namespace tarvolen::testing
