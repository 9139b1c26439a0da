// Runs the built tarvolen-publish sign --objects and prune, and reads what
// they leave with the launcher's own manifest and object-name code.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_name.h"
#include "platform/files.h"
#include "tests/support/fakes.h"
#include "tests/support/publisher_run.h"
#include "trust/manifest.h"
#include "trust/object_store.h"
#include "verify/file_digest.h"

namespace tarvolen {
namespace {

namespace fs = std::filesystem;
using testing::FileExists;
using testing::Outcome;
using testing::Publish;
using testing::ReadFileOrDie;
using testing::ScopedTempDir;
using testing::WriteFileOrDie;

constexpr char kLater[] = "2099-01-01T00:00:00Z";
const std::string kCore = ArchiveLocalName("core");
const std::string kMaps = ArchiveLocalName("maps");

// The names of the regular files in `folder`.
std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) names.insert(entry.path().filename());
  }
  return names;
}

ino_t Inode(const std::string& path) {
  struct stat status;
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_ino;
}

class ObjectStoreCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories("site");
    ASSERT_EQ(Publish({"keygen", "--out", "maker"}).exit_code, 0);
    WriteFileOrDie("site/tarvolen.lc",
                   "server 127.0.0.1\nupdate core\nupdate maps\nrun client\n");
    WriteCore({"core.dat"});
    ASSERT_TRUE(testing::WriteSealedArchive(
        "site", "maps", testing::HandMadePayload({"harbor.map"})));
    Outcome index = Publish({"index", "--name", "core", "site/" + kCore});
    ASSERT_EQ(index.exit_code, 0) << index.err;
    WriteFileOrDie("site/notes.txt", "not signed");
  }

  // A new archive of "core", put in place as pack puts one: a new file,
  // never bytes written over the old one (which an object may share).
  void WriteCore(const std::vector<std::string>& names) {
    fs::remove("site/" + kCore);
    ASSERT_TRUE(testing::WriteSealedArchive("site", "core",
                                            testing::HandMadePayload(names)));
  }

  Outcome Sign(int serial, bool objects = true) {
    std::vector<std::string> arguments = {
        "sign",      "--key", "maker.key", "--serial", std::to_string(serial),
        "--expires", kLater};
    if (objects) arguments.push_back("--objects");
    arguments.push_back("site");
    return Publish(arguments);
  }

  Manifest SiteManifest() {
    Manifest manifest;
    std::string error;
    EXPECT_TRUE(ParseManifest(ReadFileOrDie("site/tarvolen.manifest"),
                              &manifest, &error))
        << error;
    return manifest;
  }

  // The object names of the manifest's archives and indexes.
  std::set<std::string> NamedObjects(const Manifest& manifest) {
    std::set<std::string> names;
    for (const ManifestFile& file : manifest.files) {
      const std::string name = ObjectFileName(file.name, file.digest);
      if (!name.empty()) names.insert(name);
    }
    return names;
  }

  ScopedTempDir dir_;
};

TEST_F(ObjectStoreCommandsTest, SignWithObjectsStoresWhatTheManifestLists) {
  Outcome sign = Sign(1);
  ASSERT_EQ(sign.exit_code, 0) << sign.err;
  EXPECT_EQ(sign.err, "");
  const Manifest manifest = SiteManifest();
  EXPECT_TRUE(NamesObjectStore(manifest));
  EXPECT_EQ(ReadFileOrDie("site/tarvolen.objects"), kObjectStoreText);

  // Each archive and index is its object, linked; nothing else is stored.
  std::set<std::string> stored;
  for (const ManifestFile& file : manifest.files) {
    const std::string name = ObjectFileName(file.name, file.digest);
    if (name.empty()) continue;
    stored.insert(name);
    const std::string object = "site/objects/" + name;
    EXPECT_EQ(ReadFileOrDie(object), ReadFileOrDie("site/" + file.name));
    EXPECT_EQ(Inode(object), Inode("site/" + file.name)) << file.name;
  }
  EXPECT_EQ(stored.size(), 3u);  // two archives and core's index
  EXPECT_EQ(FilesIn("site/objects"), stored);

  // The manifest checks as any signed site does.
  Outcome check = Publish({"check", "site", "--public-key",
                           ReadFileOrDie("maker.pub").substr(0, 64)});
  EXPECT_EQ(check.exit_code, 0) << check.err;
  EXPECT_EQ(check.err, "");

  // An object damaged under its name is made again; one that is right is
  // left as it is.
  const std::string core_object =
      "site/objects/" + ObjectFileName(kCore, manifest.Find(kCore)->digest);
  const std::string maps_object =
      "site/objects/" + ObjectFileName(kMaps, manifest.Find(kMaps)->digest);
  fs::remove(core_object);
  WriteFileOrDie(core_object, "damaged");
  const ino_t maps_inode = Inode(maps_object);
  ASSERT_EQ(Sign(1).exit_code, 0);
  EXPECT_EQ(ReadFileOrDie(core_object), ReadFileOrDie("site/" + kCore));
  EXPECT_EQ(Inode(maps_object), maps_inode);

  // Signed without --objects, the manifest no longer names the store; the
  // objects stay.
  ASSERT_EQ(Sign(2, false).exit_code, 0);
  EXPECT_FALSE(NamesObjectStore(SiteManifest()));
  EXPECT_EQ(FilesIn("site/objects"), stored);
}

TEST_F(ObjectStoreCommandsTest, SignWithoutObjectsLeavesAClassicSiteAsItWas) {
  const std::set<std::string> before = FilesIn("site");
  ASSERT_EQ(Sign(1, false).exit_code, 0);
  std::set<std::string> expected = before;
  expected.insert("tarvolen.manifest");
  EXPECT_EQ(FilesIn("site"), expected);
  EXPECT_FALSE(fs::exists("site/objects"));
  EXPECT_FALSE(NamesObjectStore(SiteManifest()));
}

TEST_F(ObjectStoreCommandsTest, PruneKeepsTheObjectsOfTheLastRuns) {
  std::vector<std::set<std::string>> named;  // by each run
  for (int serial = 1; serial <= 3; ++serial) {
    if (serial > 1) WriteCore({"core" + std::to_string(serial) + ".dat"});
    if (serial > 1) {
      ASSERT_EQ(Publish({"index", "--name", "core", "site/" + kCore}).exit_code,
                0);
    }
    ASSERT_EQ(Sign(serial).exit_code, 0);
    named.push_back(NamedObjects(SiteManifest()));
  }
  // Besides the objects: what prune must leave.
  WriteFileOrDie("site/objects/README", "the game maker's own");
  const std::string partial = *named[0].begin() + ".tmp";
  WriteFileOrDie("site/objects/" + partial, "an interrupted copy");
  const std::set<std::string> site_files = FilesIn("site");
  auto union_of = [&](std::vector<int> runs) {
    std::set<std::string> names = {"README", partial};
    for (int run : runs) names.insert(named[run].begin(), named[run].end());
    return names;
  };
  ASSERT_EQ(FilesIn("site/objects"), union_of({0, 1, 2}));
  // Each run changed core and its index; maps stayed the same.
  ASSERT_EQ(union_of({0, 1, 2}).size(), 2u + 1 + 3 * 2);

  Outcome prune = Publish({"prune", "--keep", "2", "site"});
  EXPECT_EQ(prune.exit_code, 0) << prune.err;
  EXPECT_EQ(prune.out, "site/objects/: removed 2 objects, kept 5\n");
  EXPECT_EQ(FilesIn("site/objects"), union_of({1, 2}));
  EXPECT_EQ(FilesIn("site"), site_files);

  // Nothing more to remove for the same count; one run keeps the last.
  EXPECT_EQ(Publish({"prune", "--keep", "2", "site"}).out,
            "site/objects/: removed 0 objects, kept 5\n");
  EXPECT_EQ(Publish({"prune", "--keep", "1", "site"}).exit_code, 0);
  EXPECT_EQ(FilesIn("site/objects"), union_of({2}));

  // The site's manifest keeps its objects even when the record lost them.
  WriteFileOrDie("site/tarvolen-publish.history",
                 "tarvolen-publish-history 1\n");
  EXPECT_EQ(Publish({"prune", "--keep", "1", "site"}).exit_code, 0);
  EXPECT_EQ(FilesIn("site/objects"), union_of({2}));
  EXPECT_EQ(FilesIn("site"), site_files);
}

TEST_F(ObjectStoreCommandsTest, PruneRefusesWithoutACountOrARecord) {
  ASSERT_EQ(Sign(1).exit_code, 0);
  const std::set<std::string> stored = FilesIn("site/objects");
  struct Case {
    std::vector<std::string> arguments;
    int exit_code;
    std::string error;
  } cases[] = {
      {{"prune", "site"}, 2, "give --keep N, a number of sign runs from 1"},
      {{"prune", "--keep", "0", "site"},
       2,
       "give --keep N, a number of sign runs from 1"},
      {{"prune", "--keep", "2"}, 2, "give exactly one SITE_DIR"},
      {{"prune", "--keep", "2", "elsewhere"},
       1,
       "cannot read elsewhere/tarvolen-publish.history (the record of sign "
       "runs that prune keeps to)"},
  };
  for (const Case& c : cases) {
    Outcome prune = Publish(c.arguments);
    EXPECT_EQ(prune.exit_code, c.exit_code) << c.error;
    EXPECT_EQ(prune.err.substr(0, prune.err.find('\n')),
              "tarvolen-publish prune: " + c.error);
  }
  WriteFileOrDie("site/tarvolen-publish.history", "something else\n");
  Outcome prune = Publish({"prune", "--keep", "2", "site"});
  EXPECT_EQ(prune.exit_code, 1);
  EXPECT_EQ(prune.err,
            "tarvolen-publish prune: site/tarvolen-publish.history line 1: not "
            "a line of the record of sign runs\n");
  EXPECT_EQ(FilesIn("site/objects"), stored);
}

}  // namespace
}  // namespace tarvolen
