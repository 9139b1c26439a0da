#include "app/index_in_parts.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "archive/archive_name.h"
#include "archive/checksum.h"
#include "archive/payload_cipher.h"
#include "delta/block_index.h"
#include "delta/index_assembly.h"
#include "delta/kept_index.h"
#include "delta/payload_reader.h"
#include "delta/segment_finder.h"
#include "delta/segmented_index.h"
#include "net/byte_range.h"
#include "net/failover.h"
#include "net/range_fetch.h"
#include "net/server_list.h"
#include "net/temporary_download.h"
#include "net/whole_block_sink.h"
#include "platform/files.h"
#include "report/reporter.h"
#include "report/transfer_count.h"
#include "trust/manifest.h"
#include "util/own_file_names.h"
#include "verify/file_digest.h"

namespace tarvolen {

namespace {

// As the command file: the index and the missing blocks.
constexpr int kPatchRetryLimit = 5;

// Fetched bytes of an index file into a buffer of the file's size.
class BufferSink final : public RangeSink {
 public:
  explicit BufferSink(std::string& buffer) : buffer_(buffer) {}

  void Put(int64_t offset, const char* data, size_t size) override {
    if (offset < 0 || offset > static_cast<int64_t>(buffer_.size())) return;
    const size_t take =
        std::min(size, buffer_.size() - static_cast<size_t>(offset));
    buffer_.replace(static_cast<size_t>(offset), take, data, take);
  }

 private:
  std::string& buffer_;
};

// Fetched records of a version 2 index, for the assembly.
class AssemblySink final : public RangeSink {
 public:
  explicit AssemblySink(IndexAssembly& assembly) : assembly_(assembly) {}

  void Put(int64_t offset, const char* data, size_t size) override {
    assembly_.Put(offset, data, size);
  }

 private:
  IndexAssembly& assembly_;
};

// Fetched bytes of the archive, gathered into whole blocks: each is
// written at its place in the temporary file and listed, and its
// plaintext's sums go to the assembly. Bytes of the header and of blocks
// that do not come whole are dropped.
class BlockSink final : public WholeBlockSink {
 public:
  BlockSink(IndexAssembly& assembly, const PayloadCipher& cipher,
            TemporaryDownload& file, PrefetchedBlocks& prefetched)
      : WholeBlockSink(assembly.top().archive_size - kChecksumHeaderSize),
        assembly_(assembly),
        cipher_(cipher),
        file_(file),
        prefetched_(prefetched) {}

 private:
  void TakeBlock(int64_t block, const char* data, size_t size) override {
    unsigned char plain[kPayloadBlockSize];
    std::memcpy(plain, data, size);
    cipher_.DecryptBlock(plain, size);
    assembly_.PutBlock(block, plain, size);
    // Every block that came is kept for the patch, which checks it: a
    // server that ignored Range sent them all.
    file_.WriteAt(kChecksumHeaderSize + block * kPayloadBlockSize, data, size);
    if (prefetched_.blocks.empty() || prefetched_.blocks.back() != block) {
      prefetched_.blocks.push_back(block);
    }
  }

  IndexAssembly& assembly_;
  const PayloadCipher& cipher_;
  TemporaryDownload& file_;
  PrefetchedBlocks& prefetched_;
};

// Fetches the ranges of `plan` into `sink` from the servers in turn, until
// `done` says so (given how each server's attempt ended); `replan` updates
// the ranges between attempts. Adds the body bytes to `fetched`.
template <typename MakeSink, typename Done, typename Replan>
bool FetchParts(const PatchJob& job, RangePlan& plan, MakeSink make_sink,
                Done done, Replan replan, int64_t* fetched) {
  return TryServersWithFailover(
      job.context, job.servers, plan.local_name, kPatchRetryLimit,
      [&](const ServerEntry& server) {
        auto sink = make_sink();
        if (done(FetchRanges(job.context, plan, server, sink, fetched))) {
          return true;
        }
        replan();
        return false;
      });
}

// Offers `assembly` the segments that the copy at `path` holds, as
// FindSegments finds them; marks in `seen` those it may hold in part.
// `at_place` as FindSegments has it.
void FindSegmentsIn(const PatchJob& job, const std::string& path,
                    SegmentSearch search, IndexAssembly& assembly,
                    std::vector<bool>* seen,
                    const std::vector<bool>& at_place = {},
                    std::vector<SegmentPlace>* taken = nullptr) {
  PayloadReader reader(job.context.files, job.update_name);
  if (!reader.Open(path.c_str())) return;
  FindSegments(reader, search, assembly, seen, at_place, taken);
}

}  // namespace

bool KeepIndexText(const PatchJob& job, const ManifestFile& line,
                   const std::string& index_name, const std::string& text) {
  TemporaryDownload file(job.context.files, job.context.reporter,
                         index_name.c_str(), TemporaryDownload::Start::kEmpty);
  for (size_t at = 0; at < text.size(); at += kPayloadBlockSize) {
    const size_t piece =
        std::min(text.size() - at, static_cast<size_t>(kPayloadBlockSize));
    file.Write(text.data() + at, static_cast<int>(piece));
  }
  file.FinishWriting();
  FileDigest digest;
  if (!DigestFile(job.context.files, file.path(), &digest) ||
      digest != line.digest) {
    file.Discard();
    return false;
  }
  file.Commit();
  return true;
}

bool FetchIndexTop(const PatchJob& job, const ManifestFile& line,
                   const std::string& index_name, int64_t archive_size,
                   IndexTop* top, std::string* first, bool* whole) {
  const int64_t size = line.digest.size;
  if (size != SegmentedIndexFileSize(archive_size)) return false;
  const int64_t top_size = IndexTopSize(archive_size);
  first->assign(static_cast<size_t>(size), '\0');
  int64_t index_fetched = 0;
  RangePlan plan{index_name.c_str(),
                 index_name.c_str(),
                 size,
                 {ByteRange{0, top_size}},
                 top_size};
  bool top_came = false;
  std::string error;
  return FetchParts(
             job, plan, [&] { return BufferSink(*first); },
             [&](RangeResult result) {
               *whole = result == RangeResult::kWhole;
               top_came = ParseIndexTop(*first, top, &error) &&
                          top->archive_size == archive_size;
               return top_came;
             },
             [] {}, &index_fetched) &&
         top_came;
}

bool FetchIndexInParts(const PatchJob& job, const ManifestFile& line,
                       const std::string& index_name, int64_t archive_size,
                       PrefetchedBlocks* prefetched) {
  Files& files = job.context.files;
  Reporter& reporter = job.context.reporter;
  const int64_t top_size = IndexTopSize(archive_size);
  std::string first;
  int64_t index_fetched = 0;
  bool whole = false;
  IndexTop top;
  if (!FetchIndexTop(job, line, index_name, archive_size, &top, &first,
                     &whole)) {
    return false;
  }
  RangePlan plan{
      index_name.c_str(), index_name.c_str(), line.digest.size, {}, 0};
  IndexAssembly assembly(top, first);
  // A server that ignored Range sent the whole file: its segments are in
  // `first` already.
  if (whole) {
    assembly.Put(top_size, first.data() + top_size, first.size() - top_size);
  }
  const std::string temporary = std::string(kTemporaryPrefix) + job.local_name;
  std::vector<bool> seen(top.segments.size(), false);
  FindSegmentsIn(job, temporary, SegmentSearch::kAtPlace, assembly, &seen);
  // The old archive's kept index vouches for the segments at their places
  // without a read of the archive; the search is then for the others, in
  // the bytes those do not cover.
  BlockIndex kept;
  std::vector<bool> at_place;
  if (ReadKeptIndex(files, job.local_name, &kept)) {
    at_place = assembly.OfferAtPlace(kept.blocks);
  }
  std::vector<SegmentPlace> in_old;
  FindSegmentsIn(job, job.local_name, SegmentSearch::kAnywhere, assembly, &seen,
                 at_place, &in_old);
  for (size_t s = 0; s < top.segments.size(); ++s) {
    if (!assembly.known(s) && !seen[s]) assembly.MakeFromBlocks(s);
  }
  auto replan = [&] {
    plan.ranges.clear();
    plan.to_fetch = 0;
    for (const IndexPart& part : assembly.MissingParts()) {
      plan.ranges.push_back(ByteRange{part.offset, part.length});
      plan.to_fetch += part.length;
    }
  };
  replan();
  // A segment that does not match its record makes the server's index
  // another than its top level: the index is then fetched whole, and
  // judged against the manifest as any download.
  if (!plan.ranges.empty() &&
      (!FetchParts(
           job, plan, [&] { return AssemblySink(assembly); },
           [&](RangeResult) {
             return assembly.MissingParts().empty() || assembly.refused();
           },
           replan, &index_fetched) ||
       assembly.refused())) {
    return false;
  }

  // The blocks of the segments no copy holds an end of, fetched into the
  // archive's temporary file as the patch would.
  RangePlan blocks{job.update_name, job.local_name, archive_size, {}, 0};
  auto replan_blocks = [&] {
    blocks.ranges.clear();
    blocks.to_fetch = 0;
    for (const BlockRun& run : assembly.MissingBlocks()) {
      const int64_t offset =
          kChecksumHeaderSize + run.first * kPayloadBlockSize;
      const int64_t length =
          std::min(run.count * kPayloadBlockSize, archive_size - offset);
      blocks.ranges.push_back(ByteRange{offset, length});
      blocks.to_fetch += length;
    }
  };
  replan_blocks();
  if (!blocks.ranges.empty()) {
    std::optional<TemporaryDownload> file;
    file.emplace(files, reporter, job.local_name,
                 TemporaryDownload::Start::kKeepBytes);
    if (file->kept_size() > archive_size) {  // not of this archive
      file->Discard();
      file.emplace(files, reporter, job.local_name,
                   TemporaryDownload::Start::kKeepBytes);
    }
    prefetched->kept_size = file->kept_size();
    const PayloadCipher cipher(ArchiveKey(job.update_name).c_str());
    SetArchiveFetchSize(reporter, blocks.to_fetch);
    const bool came = FetchParts(
        job, blocks,
        [&] { return BlockSink(assembly, cipher, *file, *prefetched); },
        [&](RangeResult) {
          return assembly.MissingBlocks().empty() || assembly.refused();
        },
        replan_blocks, &prefetched->fetched);
    // Kept for the patch, or for the next run when this one stops here.
    file->FinishWriting();
    file->LeaveBehind();
    if (!came || assembly.refused() || !assembly.complete()) return false;
  }
  if (!assembly.complete()) return false;

  if (!KeepIndexText(job, line, index_name, assembly.text())) {
    ReportProblem(reporter,
                  "Warning: %s put together from its parts does not match %s",
                  index_name.c_str(), kManifestFile);
    return false;
  }
  prefetched->in_old = std::move(in_old);
  return true;
}

}  // namespace tarvolen
