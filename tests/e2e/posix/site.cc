/*
 * Fills one folder with the files of a download site, partly by running the publisher program and
 * partly by writing them directly. The folder is the only state the methods share.
 * WriteSignedManifest lists what it finds there when called, so the command file and archives must
 * be in place first. Problems surface as test failures, not as return values.
 */
#include "tests/e2e/posix/site.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "archive/archive_name.h"
#include "platform/files.h"
#include "publish/signing_key.h"
#include "tests/e2e/posix/launcher_process.h"
#include "tests/support/fakes.h"
#include "trust/manifest.h"
#include "verify/file_digest.h"

namespace tarvolen::testing {

Site::Site(std::string folder) : folder_(std::move(folder)) {
  // Missing parents are made too; a folder that already exists keeps its files.
  std::filesystem::create_directories(folder_);
}

void Site::WriteCommandFile(const std::string& contents) {
  WriteFileOrDie(folder_ + "/tarvolen.lc", contents);
}

std::string Site::Publish(const std::string& name, const std::string& base,
                          const std::vector<std::string>& paths,
                          const std::string& method) {
  ChildProcess::Options options;
  options.program = PublisherPath();
  options.arguments = {"pack", "--name", name, "--out", folder_,
                       "--method", method, "--base", base};
  for (const std::string& path : paths) {
    // With base "/src", the path "data/core.dat" is passed as "/src/data/core.dat".
    options.arguments.push_back(base + "/" + path);
  }
  ChildProcess publisher(options);
  // ASSERT_TRUE needs a void function, so a failed run is only recorded here and the name is still
  // returned.
  EXPECT_TRUE(publisher.WaitForExit(60000));
  EXPECT_EQ(publisher.exit_code(), 0) << publisher.Errors();
  // The name is computed here, not read from the publisher's output; the check below shows that
  // both agree.
  std::string archive = ArchiveLocalName(name.c_str());
  EXPECT_TRUE(FileExists(folder_ + "/" + archive)) << archive;
  return archive;
}

void Site::Sign(const std::string& site_name, int64_t serial,
                const std::string& key_path) const {
  ChildProcess::Options options;
  options.program = PublisherPath();
  options.arguments = {"sign",
                       "--key",
                       key_path,
                       "--serial",
                       std::to_string(serial),
                       "--expires",
                       "2099-01-01T00:00:00Z",
                       "--site",
                       site_name,
                       folder_};
  ChildProcess publisher(options);
  EXPECT_TRUE(publisher.WaitForExit(60000));
  EXPECT_EQ(publisher.exit_code(), 0) << publisher.Errors();
}

void Site::WriteSignedManifest(const std::string& site_name, int64_t serial,
                               int64_t expires,
                               const std::string& key_path) const {
  Manifest manifest;
  manifest.serial = serial;
  manifest.expires = expires;
  manifest.site = site_name;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    // The match is by exact case, so "Qar" is left out, and so is an earlier tarvolen.manifest.
    if (name == "tarvolen.lc" || name.rfind("qar", 0) == 0 ||
        name.rfind("QAR", 0) == 0) {
      names.push_back(name);
    }
  }
  // directory_iterator gives no fixed order.
  std::sort(names.begin(), names.end());
  std::unique_ptr<Files> files = NewNativeFiles();
  for (const std::string& name : names) {
    ManifestFile file{name, {}};
    ASSERT_TRUE(
        DigestFile(*files, (folder_ + "/" + name).c_str(), &file.digest));
    manifest.files.push_back(file);
  }
  publish::SigningKey key;
  std::string error;
  ASSERT_TRUE(key.Load(key_path, &error)) << error;
  // The signature covers exactly this string, which is also what gets written, so every signed
  // field must be set before this point.
  const std::string text = ManifestSignedText(manifest);
  ASSERT_TRUE(key.Sign(text, &manifest.signature));
  WriteFileOrDie(folder_ + "/tarvolen.manifest",
                 text + ManifestSignatureLine(manifest.signature));
}

std::string PublisherPath() { return TARVOLEN_PUBLISH_PATH; }

}  // namespace tarvolen::testing
