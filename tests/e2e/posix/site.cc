#include "tests/e2e/posix/site.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "archive/archive_name.h"
#include "tests/e2e/posix/launcher_process.h"
#include "tests/support/fakes.h"

namespace tarvolen::testing {

Site::Site(std::string folder) : folder_(std::move(folder)) {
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
    options.arguments.push_back(base + "/" + path);
  }
  ChildProcess publisher(options);
  EXPECT_TRUE(publisher.WaitForExit(60000));
  EXPECT_EQ(publisher.exit_code(), 0) << publisher.Errors();
  std::string archive = ArchiveLocalName(name.c_str());
  EXPECT_TRUE(FileExists(folder_ + "/" + archive)) << archive;
  return archive;
}

std::string PublisherPath() { return TARVOLEN_PUBLISH_PATH; }

}  // namespace tarvolen::testing
