// Runs the built tarvolen-publish index, pack and sign and reads the block
// indexes they make with the launcher's own index code.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_name.h"
#include "archive/archive_reader.h"
#include "delta/block_index.h"
#include "delta/block_matcher.h"
#include "delta/index_builder.h"
#include "platform/files.h"
#include "tests/support/fakes.h"
#include "tests/support/publisher_run.h"
#include "trust/manifest.h"

namespace tarvolen {
namespace {

namespace fs = std::filesystem;
using testing::FakeWorld;
using testing::FileExists;
using testing::Outcome;
using testing::Publish;
using testing::ReadFileOrDie;
using testing::ScopedTempDir;
using testing::WriteFileOrDie;

// The name has mixed case and a backslash; the first test indexes the archive under data\CORE.bin,
// which must still decrypt it.
constexpr char kUpdate[] = "Data\\Core.bin";
const std::string kArchive = ArchiveLocalName(kUpdate);
const std::string kMaps = ArchiveLocalName("maps");

// Game-like data: text records and binary structures drawn at random, so
// compressible but nowhere periodic.
std::string WorldData(size_t size, unsigned seed) {
  // A fixed seed gives the same data on each run of a build, so the size limits tested below do
  // not waver.
  std::mt19937 random(seed);
  std::string data;
  while (data.size() < size) {
    if (random() % 2 == 0) {
      data += "npc " + std::to_string(random() % 4000) + " pos " +
              std::to_string(random() % 65536) + "," +
              std::to_string(random() % 65536) + " state idle\n";
    } else {
      for (int i = 0; i < 8; ++i) {
        // Only 64 different words can come up, which leaves the bytes compressible although their
        // order is random.
        uint32_t word = (random() % 64) * 0x01000193u;
        data.append(reinterpret_cast<const char*>(&word), 4);
      }
    }
  }
  // A text record or 32 binary bytes are added at a time, so the loop can run past `size`; the cut
  // makes the length exact.
  data.resize(size);
  return data;
}

// Gives each test a game folder with a large generated file and a tiny text file, both at relative
// paths, and helpers that run the real pack command and parse the index it leaves.
class IndexCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories("game/data");
    WriteFileOrDie("game/data/world.dat", WorldData(300000, 1));
    WriteFileOrDie("game/readme.txt", "hello\n");
  }

  // `extra` goes in before the closing path operand. With --base game the entries are named from
  // inside that folder, data/world.dat and not game/data/world.dat, which the extraction test
  // relies on.
  Outcome Pack(const std::string& site, const std::string& update = kUpdate,
               std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {"pack", "--name", update, "--out",
                                          site,   "--base", "game"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back("game");
    return Publish(arguments);
  }

  // The parsed index file at `path`.
  BlockIndex ReadIndex(const std::string& path) {
    // EXPECT is used because ASSERT needs a function returning void. After a failed read the test
    // therefore goes on with whatever `index` holds.
    BlockIndex index;
    std::string error;
    EXPECT_TRUE(ReadBlockIndexFile(*world_.files, path.c_str(), &index, &error))
        << path << ": " << error;
    return index;
  }

  // Declared before world_, so the folder is set up first and cleaned up last.
  ScopedTempDir dir_;
  FakeWorld world_;
};

TEST_F(IndexCommandTest, PackAndIndexWriteTheSameIndexOfTheArchive) {
  for (const char* method : {"raw", "zlib", "bzip", "auto"}) {
    SCOPED_TRACE(method);
    // Starts each method from an empty site, so no file of the previous method can pass for a new
    // one.
    fs::remove_all("site");
    ASSERT_EQ(Pack("site", kUpdate, {"--method", method}).exit_code, 0);
    const std::string archive = "site/" + kArchive;
    // Kept in memory because the file is deleted below and must come back byte for byte.
    const std::string packed_index = ReadFileOrDie(archive + ".blocks");
    const BlockIndex index = ReadIndex(archive + ".blocks");
    std::string error;
    EXPECT_TRUE(IndexMatchesArchive(*world_.files, index, archive.c_str(),
                                    kUpdate, &error))
        << error;
    EXPECT_EQ(index.archive_size, static_cast<int64_t>(fs::file_size(archive)));

    fs::remove(archive + ".blocks");
    // The same update name in other letter case must open the archive and give the same index.
    Outcome run = Publish({"index", "--name", "data\\CORE.bin", archive});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, archive + ".blocks: " +
                           std::to_string(index.blocks.size()) + " blocks\n");
    EXPECT_EQ(run.err, "");
    // Comparing inside EXPECT_TRUE keeps the binary contents out of a failure message, which
    // EXPECT_EQ would print.
    EXPECT_TRUE(ReadFileOrDie(archive + ".blocks") == packed_index);
  }
}

TEST_F(IndexCommandTest, IndexRefusesWhatIsNoArchiveOfTheUpdate) {
  ASSERT_EQ(Pack("site").exit_code, 0);
  const std::string archive = "site/" + kArchive;
  // pack made this index itself; with it gone, the listing at the end shows whether a refused run
  // leaves anything behind.
  fs::remove(archive + ".blocks");
  std::string damaged = ReadFileOrDie(archive);
  // Flipping one bit in the middle keeps the length, so only the checksum can give the damage
  // away.
  damaged[damaged.size() / 2] ^= 1;
  WriteFileOrDie("site/damaged.qar", damaged);
  WriteFileOrDie("site/short.qar", "too short");
  const std::string usage = "Try 'tarvolen-publish index --help'.\n";
  // Exit code 1 stands for an archive that is refused, 2 for wrong arguments; only the latter adds
  // the usage hint to the message.
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string err;
  } cases[] = {
      {{"index", "--name", "maps", archive},
       1,
       "tarvolen-publish index: " + archive +
           " does not decrypt under the update name maps\n"},
      {{"index", "--name", kUpdate, "site/damaged.qar"},
       1,
       "tarvolen-publish index: site/damaged.qar its checksum header does "
       "not match its contents\n"},
      {{"index", "--name", kUpdate, "site/short.qar"},
       1,
       "tarvolen-publish index: site/short.qar is no archive: shorter than "
       "its checksum header\n"},
      {{"index", "--name", kUpdate, "site/missing.qar"},
       1,
       "tarvolen-publish index: site/missing.qar cannot be read\n"},
      {{"index", archive},
       2,
       "tarvolen-publish index: --name is missing\n" + usage},
      {{"index", "--name", "", archive},
       2,
       "tarvolen-publish index: the update name is empty\n" + usage},
      {{"index", "--name", kUpdate},
       2,
       "tarvolen-publish index: give exactly one ARCHIVE\n" + usage},
  };
  for (const Case& c : cases) {
    Outcome run = Publish(c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator("site")) {
    left.push_back(entry.path().filename().string());
  }
  // The directory iterator gives no fixed order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  // Neither an index nor a .tmp file may be left by the refused runs.
  EXPECT_EQ(left,
            (std::vector<std::string>{"damaged.qar", kArchive, "short.qar"}));
}

TEST_F(IndexCommandTest, SignListsEveryIndexThatFitsItsArchive) {
  fs::create_directories("keys");
  ASSERT_EQ(Publish({"keygen", "--out", "keys/maker"}).exit_code, 0);
  ASSERT_EQ(Pack("site").exit_code, 0);
  ASSERT_EQ(Pack("site", "maps").exit_code, 0);
  WriteFileOrDie("site/tarvolen.lc", "update Data\\Core.bin\nupdate maps\n");
  // Signs with the same key, serial and date each time, so the runs below differ only in what the
  // site holds.
  auto sign = [] {
    return Publish({"sign", "--key", "keys/maker.key", "--serial", "1",
                    "--expires", "2099-01-01T00:00:00Z", "site"});
  };
  Outcome run = sign();
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The five are two archives, their two indexes and tarvolen.lc; the manifest does not count
  // itself.
  EXPECT_EQ(run.out,
            "site/tarvolen.manifest: serial 1, expires 2099-01-01T00:00:00Z, "
            "5 files\n");
  Manifest manifest;
  std::string error;
  ASSERT_TRUE(
      ParseManifest(ReadFileOrDie("site/tarvolen.manifest"), &manifest, &error))
      << error;
  std::vector<std::string> names = {kArchive, kArchive + ".blocks", kMaps,
                                    kMaps + ".blocks", "tarvolen.lc"};
  // Only the expected names are sorted. The listed ones are compared as they come, so this also
  // checks that the manifest is in name order.
  std::sort(names.begin(), names.end());
  std::vector<std::string> listed;
  for (const ManifestFile& file : manifest.files) listed.push_back(file.name);
  EXPECT_EQ(listed, names);

  // An index that does not describe the archive beside it is refused.
  const std::string core_index = ReadFileOrDie("site/" + kArchive + ".blocks");
  const std::string manifest_before = ReadFileOrDie("site/tarvolen.manifest");
  // core_index is a well-formed index, so the first and third case fail on what lies beside it,
  // while the second fails to parse.
  struct Case {
    const char* what;
    std::string index_file;
    std::string contents;
    std::string err;
  } cases[] = {
      {"another archive's", "site/" + kMaps + ".blocks", core_index,
       "site/" + kMaps + ".blocks is not the index of site/" + kMaps +
           " (another archive's); make it again with tarvolen-publish index"},
      {"junk", "site/" + kMaps + ".blocks", "junk\n",
       "site/" + kMaps + ".blocks is no block index: unknown format"},
      {"no archive", "site/" + ArchiveLocalName("gone") + ".blocks", core_index,
       "site/" + ArchiveLocalName("gone") +
           ".blocks has no archive beside it (site/" +
           ArchiveLocalName("gone") + " is missing)"},
  };
  const std::string maps_index = ReadFileOrDie("site/" + kMaps + ".blocks");
  for (const Case& c : cases) {
    WriteFileOrDie(c.index_file, c.contents);
    Outcome refused = sign();
    EXPECT_EQ(refused.exit_code, 1) << c.what;
    EXPECT_EQ(refused.err, "tarvolen-publish sign: " + c.err + "\n") << c.what;
    // A refused run must leave the earlier manifest as it was.
    EXPECT_EQ(ReadFileOrDie("site/tarvolen.manifest"), manifest_before);
    // Puts the site back in order after each case, so that the next one meets only its own fault.
    // The remove below does nothing in the cases that made no such file.
    WriteFileOrDie("site/" + kMaps + ".blocks", maps_index);
    fs::remove("site/" + ArchiveLocalName("gone") + ".blocks");
  }
}

// The payload bytes of `new_archive` a launcher holding `old_archive`
// would fetch.
int64_t BytesToFetch(Files& files, const std::string& old_archive,
                     const std::string& new_archive) {
  BlockIndex index;
  std::string error;
  EXPECT_TRUE(ReadBlockIndexFile(files, (new_archive + ".blocks").c_str(),
                                 &index, &error))
      << error;
  // The matcher starts with the blocks the new archive needs. Scanning the old archive's payload
  // strikes off those found there, and the bytes of the rest are what must be fetched.
  BlockMatcher matcher(index);
  EXPECT_TRUE(
      ScanArchivePayload(files, old_archive.c_str(), kUpdate, 0, &matcher));
  return matcher.missing_bytes();
}

TEST_F(IndexCommandTest, FlushPointsKeepAOneByteChangeInA4MiBEntryLocal) {
  const std::string world = WorldData(4 << 20, 2);
  WriteFileOrDie("game/data/world.dat", world);
  ASSERT_EQ(
      Pack("old", kUpdate, {"--method", "zlib", "--flush-points"}).exit_code,
      0);
  // The classic pair holds the same data packed without flush points, as the measure to compare
  // against.
  ASSERT_EQ(Pack("old-classic", kUpdate, {"--method", "zlib"}).exit_code, 0);
  std::string changed = world;
  // Changes one bit of the byte at offset 2097152, so about half of the data lies after the
  // change.
  changed[world.size() / 2] ^= 0x01;
  WriteFileOrDie("game/data/world.dat", changed);
  Outcome run = Pack("new", kUpdate, {"--method", "zlib", "--flush-points"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(Pack("new-classic", kUpdate, {"--method", "zlib"}).exit_code, 0);

  const int64_t size = static_cast<int64_t>(fs::file_size("new/" + kArchive));
  const int64_t classic_size =
      static_cast<int64_t>(fs::file_size("new-classic/" + kArchive));
  const int64_t fetched =
      BytesToFetch(*world_.files, "old/" + kArchive, "new/" + kArchive);
  const int64_t classic_fetched = BytesToFetch(
      *world_.files, "old-classic/" + kArchive, "new-classic/" + kArchive);
  // One piece of at most 64 KiB of input compressed anew, and the blocks of
  // the entry's header and the end; without flush points everything after
  // the change.
  EXPECT_LT(fetched, 40 << 10) << "of " << size;
  // The change sits halfway, so roughly half of the classic archive has to be fetched again; a
  // third leaves room for uneven compression.
  EXPECT_GT(classic_fetched, classic_size / 3);
  // Flush points cost some compression, and this caps the cost at a tenth: a classic archive of
  // 2000000 bytes allows less than 2200000.
  EXPECT_LT(size, classic_size + classic_size / 10);

  // The launcher's own extractor reads the archive.
  fs::create_directories("player/data");
  // The extractor is given no target folder and writes below the current one, hence the move and
  // the ../ in the archive path.
  fs::current_path("player");
  {
    // The inner block ends the extractor and its world before the folder is left and the written
    // files are read.
    FakeWorld world;
    ArchiveExtractor extractor(*world.files, world.reporter,
                               ("../new/" + kArchive).c_str(), kUpdate,
                               OwnFiles());
    // A null result means success; otherwise the text returned shows up in the failure.
    EXPECT_STREQ(extractor.ExtractArchive(), nullptr);
  }
  fs::current_path("..");
  EXPECT_TRUE(ReadFileOrDie("player/data/world.dat") == changed);
  EXPECT_EQ(ReadFileOrDie("player/readme.txt"), "hello\n");
}

// Raw and bzip entries have no zlib stream to put flush points in, so pack must refuse the option
// as a usage mistake.
TEST_F(IndexCommandTest, FlushPointsTakeOnlyMethodsThatUseZlib) {
  for (const char* method : {"raw", "bzip"}) {
    Outcome run = Pack("site", kUpdate, {"--method", method, "--flush-points"});
    EXPECT_EQ(run.exit_code, 2) << method;
    EXPECT_EQ(run.err,
              "tarvolen-publish pack: --flush-points needs --method zlib or "
              "auto\nTry 'tarvolen-publish pack --help'.\n");
    // The refusal has to come before the output folder is created.
    EXPECT_FALSE(FileExists("site"));
  }
}

}  // namespace
}  // namespace tarvolen
