#include "verify/kept_part_digest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "tests/support/fakes.h"

namespace tarvolen {
namespace {

using testing::FakeWorld;
using testing::ScopedTempDir;
using testing::WriteFileOrDie;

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
// bytes beyond it that are then overwritten), then the rest written while
// the helper reads: the whole file's digest, as DigestFile gives it.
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
    std::optional<KeptPartDigest> kept;
    kept.emplace(world_.files->Open("file.bin", "rb"),
                 std::string_view(final_bytes).substr(0, c.head),
                 static_cast<int64_t>(c.end));
    WriteAt(static_cast<int64_t>(c.end), final_bytes.substr(c.end));
    FileDigest digest;
    ASSERT_TRUE(kept->Finish(&digest));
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
    KeptPartDigest kept(world_.files->Open("file.bin", "rb"), "", 5001);
    EXPECT_FALSE(kept.Finish(&digest));
  }
  {
    KeptPartDigest kept(world_.files->Open("missing.bin", "rb"), "", 0);
    EXPECT_FALSE(kept.Finish(&digest));
  }
  EXPECT_EQ(digest, before);
}

}  // namespace
}  // namespace tarvolen
