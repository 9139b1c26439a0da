#include "verify/kept_part_digest.h"

#include <system_error>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace tarvolen {

namespace {

constexpr size_t kPiece = 256 * 1024;

// Reads `file` from its position on into `digester`: `limit` bytes, or to
// its end when `limit` is negative. False when a read fails, or the file
// ends before `limit` bytes.
bool DigestPieces(File& file, int64_t limit, FileDigester& digester,
                  const std::atomic<bool>* stopping = nullptr) {
  std::vector<unsigned char> piece(kPiece);
  int64_t left = limit;
  while (limit < 0 || left > 0) {
    if (stopping != nullptr && stopping->load(std::memory_order_relaxed)) {
      return false;
    }
    const size_t wanted = limit >= 0 && left < static_cast<int64_t>(kPiece)
                              ? static_cast<size_t>(left)
                              : kPiece;
    const size_t read = file.Read(piece.data(), wanted);
    digester.Update(piece.data(), read);
    left -= static_cast<int64_t>(read);
    if (read < wanted) return limit < 0 && !file.Failed();
  }
  return true;
}

}  // namespace

KeptPartDigest::KeptPartDigest(Files& files, const char* path,
                               std::string_view head, int64_t end)
    : files_(files),
      path_(path),
      file_(files.Open(path, "rb")),
      from_(static_cast<int64_t>(head.size())),
      end_(end) {
  digester_.Update(head.data(), head.size());
  if (file_ == nullptr) return;
  if (!file_->Seek(from_, File::Whence::kBegin)) {
    file_.reset();  // Finish fails
    return;
  }
  try {
    helper_ = std::thread(&KeptPartDigest::DigestKeptPart, this);
  } catch (const std::system_error&) {
    // No thread to be had: Finish reads the kept part.
  }
}

KeptPartDigest::~KeptPartDigest() {
  stopping_ = true;
  if (helper_.joinable()) helper_.join();
}

bool KeptPartDigest::Finish(FileDigest* digest) {
  if (helper_.joinable()) {
    helper_.join();
  } else if (file_ != nullptr) {
    DigestKeptPart();
  }
  if (file_ == nullptr) return false;
  file_.reset();
  // Opened anew: the helper's stream may hold bytes it read ahead beyond
  // the kept part before the rest was written there, and a seek inside its
  // buffer would keep them.
  std::unique_ptr<File> rest = files_.Open(path_.c_str(), "rb");
  return kept_part_read_ && rest != nullptr &&
         rest->Seek(end_, File::Whence::kBegin) &&
         DigestPieces(*rest, -1, digester_) && digester_.Finish(digest);
}

void KeptPartDigest::DigestKeptPart() {
  kept_part_read_ = DigestPieces(*file_, end_ - from_, digester_, &stopping_);
}

}  // namespace tarvolen
