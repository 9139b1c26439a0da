#include "app/archive_patch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_name.h"
#include "archive/checksum.h"
#include "archive/payload_cipher.h"
#include "delta/block_index.h"
#include "delta/block_matcher.h"
#include "delta/index_builder.h"
#include "delta/payload_reader.h"
#include "delta/rolling_checksum.h"
#include "net/byte_range.h"
#include "net/failover.h"
#include "net/local_copy_record.h"
#include "net/range_fetch.h"
#include "net/server_list.h"
#include "net/temporary_download.h"
#include "platform/files.h"
#include "report/reporter.h"
#include "report/transfer_count.h"
#include "trust/manifest.h"
#include "verify/file_digest.h"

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

// Whether `plain` is the plaintext the index has for block `block`: the
// weak checksum rules out most other blocks at a fraction of the strong
// hash's cost.
bool IsIndexedBlock(const BlockIndex& index, int64_t block,
                    const unsigned char* plain, size_t size) {
  const BlockSums& sums = index.blocks[static_cast<size_t>(block)];
  return WeakChecksum(plain, size) == sums.weak &&
         ComputeStrongHash(plain, size) == sums.strong;
}

// The new archive as it is put together in its temporary file: which of its
// payload blocks are in place, checked against the index.
class PatchedFile {
 public:
  PatchedFile(const BlockIndex& index, const PayloadCipher& cipher,
              TemporaryDownload& file)
      : index_(index),
        cipher_(cipher),
        file_(file),
        in_place_(index.blocks.size(), false) {}

  int64_t missing() const { return missing_; }
  bool complete() const { return missing_ == 0; }
  bool in_place(int64_t block) const {
    return in_place_[static_cast<size_t>(block)];
  }

  // Takes the encrypted `data` of block `block` when it decrypts to the
  // indexed plaintext; writes it unless it stands in the file already.
  bool OfferEncrypted(int64_t block, const char* data, size_t size,
                      bool written) {
    if (in_place(block) || size != BlockSize(index_, block)) {
      return false;
    }
    unsigned char plain[kPayloadBlockSize];
    std::memcpy(plain, data, size);
    cipher_.DecryptBlock(plain, size);
    if (!IsIndexedBlock(index_, block, plain, size)) return false;
    if (!written) file_.WriteAt(BlockOffset(index_, block), data, size);
    Mark(block);
    return true;
  }

  // Takes the encrypted `data` of block `block` as it is: found by the
  // matcher, which confirmed its plaintext with the strong hash.
  void PutEncrypted(int64_t block, const char* data, size_t size) {
    if (in_place(block)) return;
    file_.WriteAt(BlockOffset(index_, block), data, size);
    Mark(block);
  }

  // Takes the plaintext of block `block`, found elsewhere by the matcher
  // (which confirmed it with the strong hash), encrypted.
  void OfferPlain(int64_t block, const unsigned char* plain, size_t size) {
    if (in_place(block)) return;
    unsigned char data[kPayloadBlockSize];
    std::memcpy(data, plain, size);
    cipher_.EncryptBlock(data, size);
    file_.WriteAt(BlockOffset(index_, block),
                  reinterpret_cast<const char*>(data), size);
    Mark(block);
  }

  // The blocks still missing as byte ranges of the archive file.
  std::vector<ByteRange> MissingRanges() const {
    std::vector<ByteRange> ranges;
    const int64_t count = BlockTotal(index_);
    for (int64_t block = 0; block < count; ++block) {
      if (in_place(block)) continue;
      ranges.push_back(
          ByteRange{BlockOffset(index_, block),
                    static_cast<int64_t>(BlockSize(index_, block))});
    }
    return CoalesceRanges(ranges, kLargestRangeGap);
  }

 private:
  void Mark(int64_t block) {
    in_place_[static_cast<size_t>(block)] = true;
    --missing_;
  }

  const BlockIndex& index_;
  const PayloadCipher& cipher_;
  TemporaryDownload& file_;
  std::vector<bool> in_place_;
  int64_t missing_ = BlockTotal(index_);
};

// Fetched bytes, gathered into whole blocks and each checked as it is
// complete; bytes of blocks already in place are dropped, as are the
// header's (written from the index).
class CheckedSink final : public RangeSink {
 public:
  CheckedSink(PatchedFile& patched, const BlockIndex& index)
      : patched_(patched), index_(index) {}

  int64_t wrong_blocks() const { return wrong_blocks_; }

  void Put(int64_t offset, const char* data, size_t size) override {
    while (size > 0) {
      if (offset < kChecksumHeaderSize) {
        const size_t skip = static_cast<size_t>(
            std::min<int64_t>(kChecksumHeaderSize - offset, size));
        offset += skip;
        data += skip;
        size -= skip;
        continue;
      }
      const int64_t block = (offset - kChecksumHeaderSize) / kPayloadBlockSize;
      const size_t at = static_cast<size_t>((offset - kChecksumHeaderSize) %
                                            kPayloadBlockSize);
      if (block != block_ || at != filled_) {  // a new block starts
        block_ = block;
        filled_ = 0;
        if (at != 0) return;  // never: ranges start at block starts
      }
      const size_t block_size = BlockSize(index_, block);
      const size_t take = std::min(size, block_size - filled_);
      std::memcpy(buffer_ + filled_, data, take);
      filled_ += take;
      offset += take;
      data += take;
      size -= take;
      if (filled_ == block_size) {
        if (!patched_.in_place(block) &&
            !patched_.OfferEncrypted(block, buffer_, block_size, false)) {
          ++wrong_blocks_;
        }
        block_ = -1;
        filled_ = 0;
      }
    }
  }

 private:
  PatchedFile& patched_;
  const BlockIndex& index_;
  int64_t block_ = -1;
  size_t filled_ = 0;
  char buffer_[kPayloadBlockSize];
  int64_t wrong_blocks_ = 0;
};

// Checks the blocks that stand where they belong in the temporary file.
void KeepBlocksInPlace(TemporaryDownload& file, const BlockIndex& index,
                       PatchedFile& patched) {
  char data[kPayloadBlockSize];
  for (int64_t block = 0; block < BlockTotal(index); ++block) {
    const size_t size = BlockSize(index, block);
    if (BlockOffset(index, block) + static_cast<int64_t>(size) >
        file.kept_size()) {
      return;
    }
    if (file.ReadAt(BlockOffset(index, block), data, size) != size) return;
    patched.OfferEncrypted(block, data, size, true);
  }
}

// Runs `work(i)` for i in [0, count) on up to kWorkers threads (this one
// among them) and returns when every call has returned.
constexpr size_t kWorkers = 4;

void InParallel(size_t count, const std::function<void(size_t)>& work) {
  const size_t threads = std::min(kWorkers, count);
  if (threads <= 1) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::vector<std::thread> helpers;
  const size_t share = (count + threads - 1) / threads;
  for (size_t t = 1; t < threads; ++t) {
    helpers.emplace_back([&, t] {
      for (size_t i = t * share; i < std::min(count, (t + 1) * share); ++i) {
        work(i);
      }
    });
  }
  for (size_t i = 0; i < std::min(count, share); ++i) work(i);
  for (std::thread& helper : helpers) helper.join();
}

// The old archive read in pieces of this many payload bytes.
constexpr size_t kScanPiece = 4 << 20;

// One piece of the old payload: its offset, its bytes as stored and
// decrypted, and for each of its blocks whether it is the new archive's
// block of that place.
struct ScanPiece {
  int64_t offset = 0;
  size_t size = 0;
  std::vector<char> stored = std::vector<char>(kScanPiece);
  std::vector<unsigned char> plain = std::vector<unsigned char>(kScanPiece);
  std::vector<unsigned char> own_place =
      std::vector<unsigned char>(kScanPiece / kPayloadBlockSize);

  size_t blocks() const {
    return (size + kPayloadBlockSize - 1) / kPayloadBlockSize;
  }
  // The index block at the place of this piece's block `k`.
  int64_t block(size_t k) const {
    return offset / kPayloadBlockSize + static_cast<int64_t>(k);
  }
};

// Decrypts the stored bytes of `piece` and checks each of its blocks
// against the index block of its place, on several threads.
void DecryptPiece(const PayloadCipher& cipher, const BlockIndex& index,
                  ScanPiece& piece) {
  std::memcpy(piece.plain.data(), piece.stored.data(), piece.size);
  InParallel(piece.blocks(), [&](size_t k) {
    const size_t at = k * kPayloadBlockSize;
    unsigned char* plain = piece.plain.data() + at;
    const size_t stored = std::min<size_t>(kPayloadBlockSize, piece.size - at);
    cipher.DecryptBlock(plain, stored);
    const int64_t block = piece.block(k);
    piece.own_place[k] =
        block < BlockTotal(index) && BlockSize(index, block) <= stored &&
        IsIndexedBlock(index, block, plain, BlockSize(index, block));
  });
}

// Looks for the missing blocks of `index` in the plaintext of the old
// archive `path` (which may be missing or of another size) and puts those
// found in place, in one read of it: each piece is read and decrypted on
// helper threads while the one before is put in place and looked at. A block
// that stands at its own place is copied as stored; the matcher looks, at any
// byte offset, only at the old blocks that are not so found and at those next
// to them (so that a block straddling one is still found). The blocks the
// matcher finds in a piece are taken from it (as stored, when they stood at
// a block's place, else encrypted anew) before the piece is reused. Blocks
// found where the pieces kept no longer hold them are read again with a
// PayloadReader.
void FindBlocksIn(Files& files, const char* path, const char* update_name,
                  const PayloadCipher& cipher, const BlockIndex& index,
                  PatchedFile& patched) {
  std::unique_ptr<File> file = files.Open(path, "rb");
  if (file == nullptr ||
      !file->Seek(kChecksumHeaderSize, File::Whence::kBegin)) {
    return;
  }
  BlockMatcher matcher(index);
  const std::vector<BlockMatch>& matches = matcher.matches();
  // The payload offset at which each source fed to the matcher starts, and
  // that of a match.
  std::vector<int64_t> source_start;
  bool source_open = false;
  auto payload_offset = [&](const BlockMatch& match) {
    return source_start[static_cast<size_t>(match.source)] + match.offset;
  };
  // Three pieces: the one looked at, the one before it (a match may begin
  // there) and the next one being decrypted. Offsets are of the payload.
  ScanPiece pieces[3];
  auto read = [&](ScanPiece& piece, int64_t offset) {
    piece.offset = offset;
    piece.size = file->Read(piece.stored.data(), kScanPiece);
    return piece.size > 0;
  };
  // Puts in place the blocks of `piece` that stand at their own place.
  auto put_own = [&](const ScanPiece& piece) {
    for (size_t k = 0; k < piece.blocks(); ++k) {
      if (!piece.own_place[k]) continue;
      patched.PutEncrypted(piece.block(k),
                           piece.stored.data() + k * kPayloadBlockSize,
                           BlockSize(index, piece.block(k)));
    }
  };
  // Feeds the matcher the blocks of `here` that it looks at: those of
  // which a neighbour or the block itself is not at its own place, the
  // place after `here` counting as not (it is not known yet).
  auto feed = [&](const ScanPiece& before, const ScanPiece& here) {
    const size_t blocks = here.blocks();
    auto own = [&](size_t k) { return here.own_place[k] != 0; };
    const bool before_own =
        before.size > 0 &&
        before.offset + static_cast<int64_t>(before.size) == here.offset &&
        before.own_place[before.blocks() - 1] != 0;
    auto looked_at = [&](size_t j) {
      const bool previous = j > 0 ? own(j - 1) : before_own;
      const bool next = j + 1 < blocks && own(j + 1);
      return !(previous && own(j) && next);
    };
    size_t k = 0;
    while (k < blocks) {
      if (!looked_at(k)) {
        if (source_open) matcher.EndSource();
        source_open = false;
        ++k;
        continue;
      }
      size_t end = k + 1;
      while (end < blocks && looked_at(end)) ++end;
      const size_t at = k * kPayloadBlockSize;
      if (!source_open) {
        matcher.BeginSource(static_cast<int>(source_start.size()));
        source_start.push_back(here.offset + static_cast<int64_t>(at));
        source_open = true;
      }
      matcher.Feed(here.plain.data() + at,
                   std::min(here.size, end * kPayloadBlockSize) - at);
      k = end;
    }
  };
  std::vector<bool> taken(index.blocks.size(), false);
  size_t found_before = 0;
  // Takes the blocks found since the last call that lie in the kept pieces.
  auto take = [&](const ScanPiece& before, const ScanPiece& current) {
    if (matcher.found_blocks() == found_before) return;
    found_before = matcher.found_blocks();
    struct Found {
      size_t block;
      const ScanPiece* piece;
      size_t at;
    };
    std::vector<Found> found;
    for (size_t k = 0; k < matches.size(); ++k) {
      if (!matches[k].found() || taken[k]) continue;
      taken[k] = true;
      if (patched.in_place(static_cast<int64_t>(k))) continue;
      const int64_t offset = payload_offset(matches[k]);
      const int64_t end = offset + static_cast<int64_t>(index.block_size(k));
      for (const ScanPiece* piece : {&before, &current}) {
        if (piece->size > 0 && offset >= piece->offset &&
            end <= piece->offset + static_cast<int64_t>(piece->size)) {
          found.push_back(
              {k, piece, static_cast<size_t>(offset - piece->offset)});
          break;
        }
      }
      if (found.empty() || found.back().block != k) taken[k] = false;
    }
    // Those that stood at a block's place first, copied as stored; then the
    // others, encrypted anew in runs of consecutive slots (the archive's
    // short last block, if found, at the end, as a run may end short).
    auto rank = [&](const Found& f) {
      return f.at % kPayloadBlockSize == 0                    ? 0
             : index.block_size(f.block) == kPayloadBlockSize ? 1
                                                              : 2;
    };
    std::stable_sort(
        found.begin(), found.end(),
        [&](const Found& x, const Found& y) { return rank(x) < rank(y); });
    // found[fresh] on are encrypted anew, fresh_bytes in all.
    const size_t fresh = static_cast<size_t>(
        std::partition_point(found.begin(), found.end(),
                             [&](const Found& f) { return rank(f) == 0; }) -
        found.begin());
    size_t fresh_bytes = 0;
    std::vector<char> out(found.size() * kPayloadBlockSize);
    for (size_t i = 0; i < found.size(); ++i) {
      const Found& f = found[i];
      const size_t size = index.block_size(f.block);
      const char* from =
          i < fresh
              ? f.piece->stored.data() + f.at
              : reinterpret_cast<const char*>(f.piece->plain.data()) + f.at;
      std::memcpy(out.data() + i * kPayloadBlockSize, from, size);
      if (i >= fresh) fresh_bytes += size;
    }
    constexpr size_t kRunBlocks = 64;
    const size_t run_bytes = kRunBlocks * kPayloadBlockSize;
    InParallel((fresh_bytes + run_bytes - 1) / run_bytes, [&](size_t run) {
      const size_t at = run * run_bytes;
      cipher.EncryptBlocks(reinterpret_cast<unsigned char*>(
                               out.data() + fresh * kPayloadBlockSize + at),
                           std::min(run_bytes, fresh_bytes - at));
    });
    for (size_t i = 0; i < found.size(); ++i) {
      patched.PutEncrypted(static_cast<int64_t>(found[i].block),
                           out.data() + i * kPayloadBlockSize,
                           index.block_size(found[i].block));
    }
  };
  int current = 0;
  if (!read(pieces[0], 0)) return;
  DecryptPiece(cipher, index, pieces[0]);
  for (;;) {
    ScanPiece& here = pieces[current];
    ScanPiece& before = pieces[(current + 2) % 3];
    ScanPiece& next = pieces[(current + 1) % 3];
    // The next piece is read and decrypted on a helper thread while this
    // one's blocks are put in place and looked at; only the helper touches
    // `file` and `next` until it is joined.
    bool more = false;
    std::thread reading;
    if (here.size == kScanPiece) {
      reading = std::thread([&] {
        more = read(next, here.offset + static_cast<int64_t>(here.size));
        if (more) DecryptPiece(cipher, index, next);
      });
    }
    put_own(here);
    if (!patched.complete()) {
      feed(before, here);
      take(before, here);
    }
    if (reading.joinable()) reading.join();
    if (!more) next.size = 0;
    if (!more || patched.complete()) break;
    current = (current + 1) % 3;
  }
  matcher.EndSource();
  take(pieces[(current + 2) % 3], pieces[current]);

  // Found where no piece holds it any more: never with pieces far longer
  // than the matcher looks back, but cheap to cover.
  PayloadReader reader(files, update_name);
  unsigned char plain[kPayloadBlockSize];
  bool opened = false;
  for (size_t k = 0; k < matches.size(); ++k) {
    if (!matches[k].found() || patched.in_place(static_cast<int64_t>(k))) {
      continue;
    }
    if (!opened && !(opened = reader.Open(path))) return;
    if (reader.Read(payload_offset(matches[k]), plain, index.block_size(k))) {
      patched.OfferPlain(static_cast<int64_t>(k), plain, index.block_size(k));
    }
  }
}

// Has the index of `job`'s archive in the game folder, checked against its
// line, and parsed into `index`; false after a problem line.
bool HaveIndex(const PatchJob& job, const ManifestFile& line,
               const std::string& index_name, BlockIndex* index) {
  const FetchContext& context = job.context;
  FileDigest local;
  if (!DigestFile(context.files, index_name.c_str(), &local) ||
      local != line.digest) {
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

  BlockIndex index;
  if (!HaveIndex(job, *index_line, index_name, &index))
    return PatchEnd::kGaveUp;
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
  PatchedFile patched(index, cipher, *file);
  KeepBlocksInPlace(*file, index, patched);
  if (!patched.complete()) {
    SetStatus(reporter, "Looking for the blocks of %s in %s", job.update_name,
              job.local_name);
    FindBlocksIn(files, job.local_name, job.update_name, cipher, index,
                 patched);
  }
  file->WriteAt(0, index.checksum_header.data(), kChecksumHeaderSize);

  int64_t fetched = 0;
  RangePlan plan{job.update_name, job.local_name, size, {}, 0};
  auto plan_missing = [&] {
    plan.ranges = patched.MissingRanges();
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
    file->LeaveBehind();
    return PatchEnd::kGaveUp;
  }
  file->FinishWriting();
  FileDigest patched_digest;
  if (!DigestFile(files, file->path(), &patched_digest) ||
      patched_digest != archive_line->digest) {
    ReportProblem(reporter, "Warning: patched file %s does not match %s",
                  job.local_name, kManifestFile);
    file->Discard();
    return PatchEnd::kGaveUp;
  }
  file->Commit();
  files.Delete(index_name.c_str());
  SetStatus(reporter, "Patched %s with %s of %s bytes fetched", job.update_name,
            std::to_string(fetched).c_str(), std::to_string(size).c_str());
  return PatchEnd::kPatched;
}

}  // namespace tarvolen
