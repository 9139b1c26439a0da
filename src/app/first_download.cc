#include "app/first_download.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "app/index_in_parts.h"
#include "archive/checksum.h"
#include "delta/block_index.h"
#include "delta/segmented_index.h"
#include "net/byte_range.h"
#include "net/failover.h"
#include "net/range_fetch.h"
#include "net/server_list.h"
#include "net/temporary_download.h"
#include "platform/files.h"
#include "report/reporter.h"
#include "report/transfer_count.h"
#include "trust/manifest.h"
#include "util/own_file_names.h"
#include "verify/file_digest.h"
#include "verify/kept_part_digest.h"

namespace tarvolen {

namespace {

// As the command file: the index and the missing blocks.
constexpr int kPatchRetryLimit = 5;

// The bytes of a range fetch written in order into the temporary file from
// `*next` on, which follows them: bytes before it (a server that ignored
// Range sends the kept part too) or past the archive's end are dropped, as
// is anything after a gap, so that the file is always whole up to `*next`.
class InOrderSink final : public RangeSink {
 public:
  InOrderSink(TemporaryDownload& file, int64_t archive_size, int64_t* next)
      : file_(file), archive_size_(archive_size), next_(next) {}

  void Put(int64_t offset, const char* data, size_t size) override {
    const int64_t end =
        std::min(offset + static_cast<int64_t>(size), archive_size_);
    if (offset > *next_ || end <= *next_) return;
    file_.WriteAt(*next_, data + (*next_ - offset),
                  static_cast<size_t>(end - *next_));
    *next_ = end;
  }

 private:
  TemporaryDownload& file_;
  const int64_t archive_size_;
  int64_t* next_;
};

// The top level of a local index file `index_name` that matches `line`.
bool ReadLocalTop(Files& files, const ManifestFile& line,
                  const std::string& index_name, int64_t archive_size,
                  IndexTop* top) {
  FileDigest local;
  if (line.digest.size != SegmentedIndexFileSize(archive_size) ||
      !DigestFile(files, index_name.c_str(), &local) || local != line.digest) {
    return false;
  }
  std::unique_ptr<File> file = files.Open(index_name.c_str(), "rb");
  if (file == nullptr) return false;
  std::string text(static_cast<size_t>(IndexTopSize(archive_size)), '\0');
  std::string error;
  return file->Read(text.data(), text.size()) == text.size() &&
         ParseIndexTop(text, top, &error) && top->archive_size == archive_size;
}

// The top level of the index of `job`'s archive: from the local index,
// else fetched; `asked_in_vain` tells when the servers were asked for it
// and none sent one.
bool HaveTop(const PatchJob& job, const ManifestFile& line,
             const std::string& index_name, int64_t archive_size, IndexTop* top,
             bool* asked_in_vain) {
  if (ReadLocalTop(job.context.files, line, index_name, archive_size, top)) {
    return true;
  }
  std::string first;
  bool whole = false;
  if (!FetchIndexTop(job, line, index_name, archive_size, top, &first,
                     &whole)) {
    *asked_in_vain = line.digest.size == SegmentedIndexFileSize(archive_size);
    return false;
  }
  // Else deleted: the patch's own path fetches the index and says why.
  if (whole) KeepIndexText(job, line, index_name, first);
  return true;
}

// Where the first missing byte of the temporary file `file` of an archive
// of `archive_size` bytes with the checksum header `header` is: after its
// whole blocks when it begins with that header, else 0 (a file shorter
// than the header, or emptied when longer than the archive). -1 when it
// holds the start of another archive.
int64_t KeptEnd(TemporaryDownload& file, const std::string& header,
                int64_t archive_size) {
  const int64_t kept = file.kept_size();
  if (kept < kChecksumHeaderSize || kept > archive_size) return 0;
  char start[kChecksumHeaderSize];
  if (file.ReadAt(0, start, sizeof(start)) != sizeof(start) ||
      header.compare(0, std::string::npos, start, sizeof(start)) != 0) {
    return -1;
  }
  if (kept == archive_size) return kept;
  return kChecksumHeaderSize +
         (kept - kChecksumHeaderSize) / kPayloadBlockSize * kPayloadBlockSize;
}

}  // namespace

std::optional<PatchEnd> FetchFirstDownload(const PatchJob& job,
                                           const ManifestFile& archive_line,
                                           const ManifestFile& index_line,
                                           const std::string& index_name,
                                           bool* top_asked_in_vain) {
  const FetchContext& context = job.context;
  Files& files = context.files;
  Reporter& reporter = context.reporter;
  const int64_t size = archive_line.digest.size;
  IndexTop top;
  *top_asked_in_vain = false;
  if (!HaveTop(job, index_line, index_name, size, &top, top_asked_in_vain)) {
    return std::nullopt;
  }

  std::optional<TemporaryDownload> file;
  file.emplace(files, reporter, job.local_name,
               TemporaryDownload::Start::kKeepBytes);
  const int64_t from = KeptEnd(*file, top.checksum_header, size);
  if (from < 0) {
    file->LeaveBehind();
    return std::nullopt;
  }
  if (file->kept_size() > size) {  // not of this archive
    file->Discard();
    file.emplace(files, reporter, job.local_name,
                 TemporaryDownload::Start::kKeepBytes);
  }
  std::unique_ptr<KeptPartDigest> kept_digest;
  if (from > 0) {
    kept_digest = std::make_unique<KeptPartDigest>(files, file->path(),
                                                   top.checksum_header, from);
  }

  int64_t next = from;
  int64_t fetched = 0;
  RangePlan plan{job.update_name, job.local_name, size, {}, 0};
  SetArchiveFetchSize(reporter, size - from);
  // Each server is asked from where the bytes of the last one stopped.
  auto attempt = [&](const ServerEntry& server) {
    plan.ranges = {ByteRange{next, size - next}};
    plan.to_fetch = size - next;
    InOrderSink sink(*file, size, &next);
    const RangeResult result =
        FetchRanges(context, plan, server, sink, &fetched);
    return result != RangeResult::kFailed && next == size;
  };
  if (next < size &&
      !TryServersWithFailover(context, job.servers, job.local_name,
                              kPatchRetryLimit, attempt)) {
    kept_digest.reset();
    file->LeaveBehind();
    return PatchEnd::kGaveUp;
  }
  file->FinishWriting();
  FileDigest digest;
  const bool digested = kept_digest != nullptr
                            ? kept_digest->Finish(&digest)
                            : DigestFile(files, file->path(), &digest);
  kept_digest.reset();  // its file closed before this one is moved
  if (!digested || digest != archive_line.digest) {
    ReportProblem(reporter, "Warning: patched file %s does not match %s",
                  job.local_name, kManifestFile);
    file->Discard();
    return PatchEnd::kGaveUp;
  }
  file->Commit();
  KeepIndexOfFetched(job);
  SetStatus(reporter, "Patched %s with %s of %s bytes fetched", job.update_name,
            std::to_string(fetched).c_str(), std::to_string(size).c_str());
  return PatchEnd::kPatched;
}

}  // namespace tarvolen
