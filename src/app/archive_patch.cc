#include "app/archive_patch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/first_download.h"
#include "app/index_in_parts.h"
#include "archive/archive_name.h"
#include "archive/checksum.h"
#include "archive/payload_cipher.h"
#include "delta/block_index.h"
#include "delta/index_builder.h"
#include "delta/kept_index.h"
#include "delta/old_archive_scan.h"
#include "delta/patched_file.h"
#include "delta/scan_piece.h"
#include "delta/segment_finder.h"
#include "net/byte_range.h"
#include "net/failover.h"
#include "net/local_copy_record.h"
#include "net/range_fetch.h"
#include "net/server_list.h"
#include "net/temporary_download.h"
#include "net/whole_block_sink.h"
#include "platform/files.h"
#include "report/reporter.h"
#include "report/transfer_count.h"
#include "trust/manifest.h"
#include "verify/file_digest.h"
#include "verify/kept_part_digest.h"

namespace tarvolen {

namespace {

// As the command file: the index and the missing blocks.
constexpr int kPatchRetryLimit = 5;
// Missing runs of blocks at most this far apart are fetched as one range:
// a request costs a round trip, which on a player's link takes longer than
// these bytes.
constexpr int64_t kLargestRangeGap = 8 * kPayloadBlockSize;

// Where payload block `block` of `index`'s archive starts in the file, and
// its size (the index's own geometry, for the signed block numbers used
// here).
int64_t BlockOffset(const BlockIndex& index, int64_t block) {
  return index.file_offset(static_cast<size_t>(block));
}
size_t BlockSize(const BlockIndex& index, int64_t block) {
  return index.block_size(static_cast<size_t>(block));
}

int64_t BlockTotal(const BlockIndex& index) {
  return static_cast<int64_t>(index.blocks.size());
}

// The temporary file as the patched file's writer.
class TemporaryWriter final : public BlockWriter {
 public:
  explicit TemporaryWriter(TemporaryDownload& file) : file_(file) {}

  void WriteAt(int64_t offset, const char* data, size_t size) override {
    file_.WriteAt(offset, data, size);
  }

 private:
  TemporaryDownload& file_;
};

// The blocks of `patched` still missing as byte ranges of the archive file.
std::vector<ByteRange> MissingRanges(const PatchedFile& patched,
                                     const BlockIndex& index) {
  std::vector<ByteRange> ranges;
  const int64_t count = BlockTotal(index);
  for (int64_t block = 0; block < count; ++block) {
    if (patched.in_place(block)) continue;
    ranges.push_back(ByteRange{BlockOffset(index, block),
                               static_cast<int64_t>(BlockSize(index, block))});
  }
  return CoalesceRanges(ranges, kLargestRangeGap);
}

// Fetched bytes, gathered into whole blocks and each checked as it is
// complete; bytes of blocks already in place are dropped, as are the
// header's (written from the index).
class CheckedSink final : public WholeBlockSink {
 public:
  CheckedSink(PatchedFile& patched, const BlockIndex& index)
      : WholeBlockSink(index.archive_size - kChecksumHeaderSize),
        patched_(patched) {}

  int64_t wrong_blocks() const { return wrong_blocks_; }

 private:
  void TakeBlock(int64_t block, const char* data, size_t size) override {
    if (!patched_.in_place(block) &&
        !patched_.OfferEncrypted(block, data, size, false)) {
      ++wrong_blocks_;
    }
  }

  PatchedFile& patched_;
  int64_t wrong_blocks_ = 0;
};

// Checks the blocks that stand where they belong in the first `kept`
// bytes of the temporary file.
void KeepBlocksInPlace(TemporaryDownload& file, const BlockIndex& index,
                       int64_t kept, PatchedFile& patched) {
  char data[kPayloadBlockSize];
  for (int64_t block = 0; block < BlockTotal(index); ++block) {
    const size_t size = BlockSize(index, block);
    if (BlockOffset(index, block) + static_cast<int64_t>(size) > kept) {
      return;
    }
    if (file.ReadAt(BlockOffset(index, block), data, size) != size) return;
    patched.OfferEncrypted(block, data, size, true);
  }
}

// Checks the blocks FetchIndexInParts wrote into the temporary file.
void KeepPrefetchedBlocks(TemporaryDownload& file, const BlockIndex& index,
                          const std::vector<int64_t>& blocks,
                          PatchedFile& patched) {
  char data[kPayloadBlockSize];
  for (int64_t block : blocks) {
    if (block >= BlockTotal(index) || patched.in_place(block)) continue;
    const size_t size = BlockSize(index, block);
    if (file.ReadAt(BlockOffset(index, block), data, size) != size) return;
    patched.OfferEncrypted(block, data, size, true);
  }
}

// Whether `file` is a download of the archive `index` describes that was
// cut short: it begins with that archive's checksum header (which the
// index, vouched for by the manifest, holds) and its first `kept` bytes,
// what an earlier run left, are no longer than it.
bool ResumesArchive(TemporaryDownload& file, const BlockIndex& index,
                    int64_t kept) {
  char header[kChecksumHeaderSize];
  return kept >= kChecksumHeaderSize && kept <= index.archive_size &&
         file.ReadAt(0, header, sizeof(header)) == sizeof(header) &&
         index.checksum_header.compare(0, std::string::npos, header,
                                       sizeof(header)) == 0;
}

// Takes the whole blocks among the first `kept` bytes of the resumed
// download `file` as they are, unread, and starts the digest of the finished
// file over them: the manifest's SHA-256 of the whole file judges them instead
// of each one's sums, and is worked out over them while the rest arrives.
std::unique_ptr<KeptPartDigest> TakeKeptBlocks(Files& files,
                                               TemporaryDownload& file,
                                               const BlockIndex& index,
                                               int64_t kept,
                                               PatchedFile& patched) {
  int64_t end = kChecksumHeaderSize;
  for (int64_t block = 0; block < BlockTotal(index); ++block) {
    const int64_t block_end = BlockOffset(index, block) +
                              static_cast<int64_t>(BlockSize(index, block));
    if (block_end > kept) break;
    patched.TakeAsWritten(block);
    end = block_end;
  }
  return std::make_unique<KeptPartDigest>(files, file.path(),
                                          index.checksum_header, end);
}

// Has the index of `job`'s archive in the game folder, checked against its
// line, and parsed into `index`; false after a problem line. A version 2
// index is fetched in parts where it can be (FetchIndexInParts, unless
// `in_parts` is false: its top level was asked for in vain), else whole.
bool HaveIndex(const PatchJob& job, const ManifestFile& line,
               const std::string& index_name, int64_t archive_size,
               bool in_parts, BlockIndex* index, PrefetchedBlocks* prefetched) {
  const FetchContext& context = job.context;
  FileDigest local;
  if ((!DigestFile(context.files, index_name.c_str(), &local) ||
       local != line.digest) &&
      (!in_parts ||
       !FetchIndexInParts(job, line, index_name, archive_size, prefetched))) {
    if (!FetchWithFailover(context, job.servers, index_name.c_str(),
                           index_name.c_str(), 0, kPatchRetryLimit)) {
      ReportProblem(context.reporter,
                    "Warning: No block index %s: fetching %s whole",
                    index_name.c_str(), job.update_name);
      return false;
    }
  }
  std::string error;
  if (!ReadBlockIndexFile(context.files, index_name.c_str(), index, &error)) {
    ReportProblem(context.reporter, "Warning: %s is malformed: %s",
                  index_name.c_str(), error.c_str());
    context.files.Delete(index_name.c_str());
    return false;
  }
  return true;
}

}  // namespace

PatchEnd PatchArchive(const PatchJob& job) {
  const FetchContext& context = job.context;
  Files& files = context.files;
  Reporter& reporter = context.reporter;
  const std::string index_name =
      std::string(job.local_name) + kBlockIndexSuffix;
  const ManifestFile* archive_line = job.manifest.Find(job.local_name);
  const ManifestFile* index_line = job.manifest.Find(index_name);
  if (archive_line == nullptr || index_line == nullptr) {
    return PatchEnd::kNotIndexed;
  }
  const int64_t size = archive_line->digest.size;

  // Current: known verified by the context's record of local copies, or
  // else the listed size, then the listed SHA-256.
  char header[kChecksumHeaderSize];
  size_t header_size = 0;
  std::unique_ptr<File> probe = files.Open(job.local_name, "rb");
  const bool present = probe != nullptr;
  if (present) header_size = probe->Read(header, sizeof(header));
  const bool same_size =
      present && probe->Seek(0, File::Whence::kEnd) && probe->Tell() == size;
  probe.reset();
  if (present && KeepIfCurrent(context.local_copies, job.local_name, header,
                               static_cast<int>(header_size), [&] {
                                 FileDigest local;
                                 return same_size &&
                                        DigestFile(files, job.local_name,
                                                   &local) &&
                                        local == archive_line->digest;
                               })) {
    SetStatus(reporter, "Existing file matches download.  Skipping %s",
              job.update_name);
    return PatchEnd::kCurrent;
  }

  // No old archive: the index is wanted for the archive's layout alone.
  bool top_asked_in_vain = false;
  if (!present) {
    if (std::optional<PatchEnd> end = FetchFirstDownload(
            job, *archive_line, *index_line, index_name, &top_asked_in_vain)) {
      return *end;
    }
  }
  BlockIndex index;
  PrefetchedBlocks prefetched;
  if (!HaveIndex(job, *index_line, index_name, size, !top_asked_in_vain, &index,
                 &prefetched)) {
    return PatchEnd::kGaveUp;
  }
  if (index.archive_size != size) {
    ReportProblem(reporter, "Warning: %s does not describe %s",
                  index_name.c_str(), job.local_name);
    files.Delete(index_name.c_str());
    return PatchEnd::kGaveUp;
  }

  const PayloadCipher cipher(ArchiveKey(job.update_name).c_str());
  std::optional<TemporaryDownload> file;
  file.emplace(files, reporter, job.local_name,
               TemporaryDownload::Start::kKeepBytes);
  if (file->kept_size() > size) {  // not of this archive
    file->Discard();
    file.emplace(files, reporter, job.local_name,
                 TemporaryDownload::Start::kEmpty);
  }
  TemporaryWriter writer(*file);
  PatchedFile patched(index, cipher, writer);
  // What an earlier run left in the temporary file, before any block
  // fetched with the index was written there.
  const int64_t kept_size =
      prefetched.kept_size >= 0 ? prefetched.kept_size : file->kept_size();
  // A first download cut short has no old archive to look in: the rest is
  // fetched at once, while its kept part is digested.
  std::unique_ptr<KeptPartDigest> kept_digest;
  if (!present && ResumesArchive(*file, index, kept_size)) {
    kept_digest = TakeKeptBlocks(files, *file, index, kept_size, patched);
  } else {
    KeepBlocksInPlace(*file, index, kept_size, patched);
  }
  KeepPrefetchedBlocks(*file, index, prefetched.blocks, patched);
  BlockIndex kept;
  bool kept_used = false;
  if (!patched.complete()) {
    SetStatus(reporter, "Looking for the blocks of %s in %s", job.update_name,
              job.local_name);
    kept_used = ReadKeptIndex(files, job.local_name, &kept);
    // The blocks of the segments found in it while the index was put
    // together are known already: the scan takes them from there.
    const std::vector<int64_t> sources =
        BlockSources(prefetched.in_old, index.blocks.size());
    FindBlocksIn(files, job.local_name, job.update_name, cipher, index,
                 kept_used ? &kept : nullptr, patched, kScanPiece,
                 prefetched.in_old.empty() ? nullptr : &sources);
  }
  file->WriteAt(0, index.checksum_header.data(), kChecksumHeaderSize);

  int64_t fetched = prefetched.fetched;
  RangePlan plan{job.update_name, job.local_name, size, {}, 0};
  auto plan_missing = [&] {
    plan.ranges = MissingRanges(patched, index);
    plan.to_fetch = 0;
    for (const ByteRange& range : plan.ranges) plan.to_fetch += range.length;
  };
  plan_missing();
  SetArchiveFetchSize(reporter, plan.to_fetch);
  if (!patched.complete() &&
      !TryServersWithFailover(
          context, job.servers, job.local_name, kPatchRetryLimit,
          [&](const ServerEntry& server) {
            CheckedSink sink(patched, index);
            // Whatever came, whole file or ranges, is judged block by block.
            FetchRanges(context, plan, server, sink, &fetched);
            if (sink.wrong_blocks() > 0) {
              ReportProblem(reporter,
                            "Warning: %s sent %s blocks of %s that do not "
                            "match %s",
                            server.host.c_str(),
                            std::to_string(sink.wrong_blocks()).c_str(),
                            job.local_name, index_name.c_str());
            }
            if (patched.complete()) return true;
            plan_missing();
            return false;
          })) {
    kept_digest.reset();
    file->LeaveBehind();
    return PatchEnd::kGaveUp;
  }
  file->FinishWriting();
  FileDigest patched_digest;
  const bool digested = kept_digest != nullptr
                            ? kept_digest->Finish(&patched_digest)
                            : DigestFile(files, file->path(), &patched_digest);
  kept_digest.reset();  // its file closed before this one is moved
  if (!digested || patched_digest != archive_line->digest) {
    ReportProblem(reporter, "Warning: patched file %s does not match %s",
                  job.local_name, kManifestFile);
    file->Discard();
    // What the kept index said of the old archive may be what went wrong.
    if (kept_used) files.Delete(KeptIndexName(job.local_name).c_str());
    return PatchEnd::kGaveUp;
  }
  file->Commit();
  // The index now describes the archive in place: kept for its next patch.
  KeepIndexFile(files, job.local_name, index_name.c_str());
  files.Delete(index_name.c_str());
  SetStatus(reporter, "Patched %s with %s of %s bytes fetched", job.update_name,
            std::to_string(fetched).c_str(), std::to_string(size).c_str());
  return PatchEnd::kPatched;
}

void KeepIndexOfFetched(const PatchJob& job) {
  Files& files = job.context.files;
  const std::string index_name =
      std::string(job.local_name) + kBlockIndexSuffix;
  const ManifestFile* index_line = job.manifest.Find(index_name);
  if (index_line == nullptr || job.manifest.Find(job.local_name) == nullptr) {
    return;
  }
  FileDigest local;
  if (!DigestFile(files, index_name.c_str(), &local) ||
      local != index_line->digest ||
      !KeepIndexFile(files, job.local_name, index_name.c_str())) {
    KeepBuiltIndex(files, job.local_name, job.update_name);
  }
  files.Delete(index_name.c_str());
}

}  // namespace tarvolen
