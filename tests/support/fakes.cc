/*
 * Gives tests a private working folder, file helpers that report trouble through GoogleTest, and a
 * launcher's reporting wired to recording fakes. The log is found by a relative name, so a
 * ScopedTempDir has to stand before a FakeWorld is built and outlive it. The current directory
 * belongs to the whole process, so two such folders must nest.
 */
#include "tests/support/fakes.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "util/whole_file.h"

namespace tarvolen::testing {

namespace fs = std::filesystem;

ScopedTempDir::ScopedTempDir() {
  std::random_device random;
  fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path candidate =
        base / ("tarvolen-test-" + std::to_string(random()) + "-" +
                std::to_string(random()));
    std::error_code error;
    // False for a name already taken, so a folder left by another run is not adopted; the loop
    // draws a new name.
    if (fs::create_directory(candidate, error)) {
      path_ = candidate.string();
      break;
    }
  }
  previous_ = fs::current_path().string();
  fs::current_path(path_);
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code error;
  // Step out first: Windows will not remove a current directory. The error_code forms keep the
  // destructor from throwing.
  fs::current_path(previous_, error);
  fs::remove_all(path_, error);
}

bool ReadFile(const std::string& path, std::string* contents) {
  return ReadWholeFile(path, contents);
}

std::string NoiseData(size_t size, unsigned seed) {
  std::string data(size, '\0');
  // The + 1 keeps seed 0 from giving state 0, which the shifts below would hold at zero.
  uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (char& c : data) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = static_cast<char>(state >> 24);
  }
  return data;
}

std::string ReadFileOrDie(const std::string& path) {
  std::string contents;
  EXPECT_TRUE(ReadFile(path, &contents)) << "cannot read " << path;
  return contents;
}

std::string ReadTextFileOrDie(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void WriteFileOrDie(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // A failed ASSERT leaves only this function; the caller runs on.
  ASSERT_TRUE(out) << "cannot write " << path;
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

void GrowFileOrDie(const std::string& path, int64_t size) {
  ASSERT_GT(size, 0);
  if (!FileExists(path)) WriteFileOrDie(path, "");
  std::unique_ptr<File> file = NewNativeFiles()->Open(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr) << "cannot open " << path;
  // For size 10 this seeks to 9 and writes the terminator of "" as the tenth byte.
  ASSERT_TRUE(file->Seek(size - 1, File::Whence::kBegin)) << path;
  ASSERT_EQ(file->Write("", 1), 1u) << path;
  ASSERT_TRUE(file->Close()) << path;
  ASSERT_EQ(fs::file_size(path), static_cast<uintmax_t>(size)) << path;
}

FakeWorld::FakeWorld()
    : files(NewNativeFiles()),
      clock(NewNativeClock()),
      sockets(NewNativeSockets()),
      log(*files),
      reporter(log, view, halt, process) {
  platform.files = files.get();
  platform.clock = clock.get();
  platform.environment = &environment;
  platform.sockets = sockets.get();
  platform.process = &process;
  platform.view = &view;
  platform.halt = &halt;
  OpenMainLog(*files, log);
}

std::string FakeWorld::MainLog() {
  // Buffered lines must reach the disk before a second stream reads them.
  if (log.main != nullptr) log.main->Flush();
  if (!FileExists(kMainLogName)) return std::string();
  return ReadTextFileOrDie(kMainLogName);
}

}  // namespace tarvolen::testing
