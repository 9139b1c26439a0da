#include "verify/kept_part_digest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "tests/support/fakes.h"
#include "tests/support/wait_limit.h"

namespace tarvolen {
namespace {

using testing::FakeWorld;
using testing::ScopedTempDir;
using testing::WaitLimitMs;
using testing::WaitLimitText;
using testing::WriteFileOrDie;

// How long a helper takes to read a few hundred KiB, on a quiet machine,
// generously counted.
constexpr int kReadQuietMs = 5000;

// Files that count the bytes read through every file they open, so that a
// test can wait until a helper thread has read what it was to read.
class ReadCountingFiles final : public FilesWrapper {
 public:
  using FilesWrapper::FilesWrapper;

  std::unique_ptr<File> Open(const char* path, const char* mode) override {
    std::unique_ptr<File> file = target().Open(path, mode);
    if (file == nullptr) return nullptr;
    return std::make_unique<CountingFile>(std::move(file), *this);
  }

  // Waits until `bytes` have been read in all; false after the limit.
  bool WaitForBytesRead(int64_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    return read_.wait_for(lock,
                          std::chrono::milliseconds(WaitLimitMs(kReadQuietMs)),
                          [&] { return bytes_read_ >= bytes; });
  }

 private:
  class CountingFile final : public FileWrapper {
   public:
    CountingFile(std::unique_ptr<File> file, ReadCountingFiles& files)
        : FileWrapper(std::move(file)), files_(files) {}
    size_t Read(void* buffer, size_t size) override {
      const size_t read = target().Read(buffer, size);
      {
        std::lock_guard<std::mutex> lock(files_.mutex_);
        files_.bytes_read_ += static_cast<int64_t>(read);
      }
      files_.read_.notify_all();
      return read;
    }

   private:
    ReadCountingFiles& files_;
  };

  std::mutex mutex_;
  std::condition_variable read_;
  int64_t bytes_read_ = 0;
};

// Bytes (i * 13 + seed) mod 251: no two offsets of a few pieces alike.
std::string Pattern(size_t size, int seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 13 + static_cast<size_t>(seed)) % 251);
  return bytes;
}

class KeptPartDigestTest : public ::testing::Test {
 protected:
  // Writes `bytes` at `offset` of "file.bin" through a handle of its own,
  // closed before it returns.
  void WriteAt(int64_t offset, const std::string& bytes) {
    std::unique_ptr<File> file = world_.files->Open("file.bin", "r+b");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->Seek(offset, File::Whence::kBegin));
    ASSERT_EQ(file->Write(bytes.data(), bytes.size()), bytes.size());
    ASSERT_TRUE(file->Close());
  }

  ScopedTempDir dir_;
  FakeWorld world_;
};

// The file as it is when the digest starts (the kept part, perhaps with
// bytes beyond it that are then overwritten), then the rest written once
// the helper has read the kept part: the whole file's digest, as
// DigestFile gives it.
TEST_F(KeptPartDigestTest, DigestsTheKeptPartThenTheRestAsWrittenAfterIt) {
  constexpr size_t kPiece = 256 * 1024;
  const std::string final_bytes = Pattern(3 * kPiece + 1000, 5);
  struct Case {
    const char* what;
    size_t head;   // bytes given, not read
    size_t end;    // the kept part
    size_t stale;  // bytes beyond it at the start, overwritten later
  } cases[] = {
      {"nothing kept", 0, 0, 0},
      {"the head alone", 24, 24, 0},
      {"a kept part of pieces and a short one", 24, 2 * kPiece + 500, 0},
      {"bytes beyond it rewritten", 24, kPiece + 100, 3000},
      {"the whole file kept", 24, final_bytes.size(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string start = final_bytes.substr(0, c.end);
    start += std::string(c.stale, 'x');
    WriteFileOrDie("file.bin", start);
    ReadCountingFiles files(*world_.files);
    KeptPartDigest kept(files, "file.bin",
                        std::string_view(final_bytes).substr(0, c.head),
                        static_cast<int64_t>(c.end));
    // The rest is written once the helper has read the kept part (and
    // whatever its stream read ahead of the bytes beyond it).
    ASSERT_TRUE(files.WaitForBytesRead(static_cast<int64_t>(c.end - c.head)))
        << "the helper did not read the kept part within "
        << WaitLimitText(WaitLimitMs(kReadQuietMs), kReadQuietMs);
    WriteAt(static_cast<int64_t>(c.end), final_bytes.substr(c.end));
    FileDigest digest;
    ASSERT_TRUE(kept.Finish(&digest));
    FileDigest expected;
    ASSERT_TRUE(DigestFile(*world_.files, "file.bin", &expected));
    EXPECT_EQ(digest, expected);
  }
}

// A kept part the file does not hold, or no file: no digest.
TEST_F(KeptPartDigestTest, AFileShorterThanItsKeptPartHasNoDigest) {
  WriteFileOrDie("file.bin", Pattern(5000, 1));
  FileDigest digest;
  digest.size = 99;
  const FileDigest before = digest;
  {
    KeptPartDigest kept(*world_.files, "file.bin", "", 5001);
    EXPECT_FALSE(kept.Finish(&digest));
  }
  {
    KeptPartDigest kept(*world_.files, "missing.bin", "", 0);
    EXPECT_FALSE(kept.Finish(&digest));
  }
  EXPECT_EQ(digest, before);
}

}  // namespace
}  // namespace tarvolen
