#include "delta/old_archive_scan.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "archive/checksum.h"
#include "delta/block_matcher.h"
#include "delta/found_blocks.h"
#include "delta/payload_reader.h"

namespace tarvolen {

namespace {

// One scan of an old archive: the matcher and where each of its sources
// starts, the pieces, and which found blocks were taken from them.
class OldArchiveScan {
 public:
  OldArchiveScan(File& file, const PayloadCipher& cipher,
                 const BlockIndex& index, const BlockIndex* kept,
                 PatchedFile& patched, size_t piece_size,
                 const std::vector<int64_t>* sources)
      : file_(file),
        cipher_(cipher),
        index_(index),
        kept_(kept),
        patched_(patched),
        sources_(sources),
        matcher_(index),
        pieces_(piece_size),
        taken_(index.blocks.size(), false) {
    if (sources_ != nullptr) Settle();
  }

  // Reads the whole payload (or until `patched` is complete), putting in
  // place what is found in the pieces.
  void Run();

  // The blocks found but not yet in place: where no kept piece held them.
  // Read again from `path`, decrypted by a PayloadReader.
  void TakeLeftovers(Files& files, const char* path, const char* update_name);

 private:
  bool Read(ScanPiece& piece, int64_t offset);
  // Lists the known sources by offset and marks the old blocks they cover.
  void Settle();
  // Whether the bytes of old block `k` all are known sources' bytes.
  bool Settled(int64_t k) const {
    return k < static_cast<int64_t>(settled_.size()) &&
           settled_[static_cast<size_t>(k)];
  }
  void PutOwn(const ScanPiece& piece);
  // Puts in place the blocks whose known source ends in `here` and lies
  // whole in a piece with its plaintext; the others are read again.
  void PutKnown(const ScanPiece& before, const ScanPiece& here);
  void Feed(const ScanPiece& before, const ScanPiece& here);
  void Take(const ScanPiece& before, const ScanPiece& here);

  // The payload offset of a match.
  int64_t PayloadOffset(const BlockMatch& match) const {
    return source_start_[static_cast<size_t>(match.source)] + match.offset;
  }

  File& file_;
  const PayloadCipher& cipher_;
  const BlockIndex& index_;
  const BlockIndex* kept_;  // the old archive's own, or null
  PatchedFile& patched_;
  const std::vector<int64_t>* sources_;  // or null
  // The index blocks with a known source, by its offset; those before
  // next_known_ were handled.
  std::vector<std::pair<int64_t, size_t>> known_;
  size_t next_known_ = 0;
  std::vector<bool> settled_;  // per old block
  BlockMatcher matcher_;
  // The payload offset at which each source fed to the matcher starts.
  std::vector<int64_t> source_start_;
  bool source_open_ = false;
  PieceRotation pieces_;
  std::vector<bool> taken_;
  size_t found_before_ = 0;
};

bool OldArchiveScan::Read(ScanPiece& piece, int64_t offset) {
  piece.offset = offset;
  piece.size = file_.Read(piece.stored.data(), piece.capacity());
  return piece.size > 0;
}

void OldArchiveScan::Settle() {
  for (size_t k = 0; k < sources_->size() && k < index_.blocks.size(); ++k) {
    if ((*sources_)[k] >= 0) known_.emplace_back((*sources_)[k], k);
  }
  std::sort(known_.begin(), known_.end());
  // Runs of sources that meet cover the old blocks wholly inside them.
  size_t i = 0;
  while (i < known_.size()) {
    const int64_t start = known_[i].first;
    int64_t end =
        start + static_cast<int64_t>(index_.block_size(known_[i].second));
    for (++i; i < known_.size() && known_[i].first <= end; ++i) {
      end = std::max(
          end, known_[i].first +
                   static_cast<int64_t>(index_.block_size(known_[i].second)));
    }
    const int64_t first = (start + kPayloadBlockSize - 1) / kPayloadBlockSize;
    const int64_t last = end / kPayloadBlockSize;  // past the last whole one
    if (last > first) {
      if (settled_.size() < static_cast<size_t>(last)) {
        settled_.resize(static_cast<size_t>(last), false);
      }
      for (int64_t k = first; k < last; ++k)
        settled_[static_cast<size_t>(k)] = true;
    }
  }
}

void OldArchiveScan::PutKnown(const ScanPiece& before, const ScanPiece& here) {
  const int64_t end = here.offset + static_cast<int64_t>(here.size);
  std::vector<FoundBlock> found;
  for (; next_known_ < known_.size(); ++next_known_) {
    const auto [offset, k] = known_[next_known_];
    const size_t size = index_.block_size(k);
    if (offset + static_cast<int64_t>(size) > end) break;
    if (patched_.in_place(static_cast<int64_t>(k))) continue;
    for (const ScanPiece* piece : {&before, &here}) {
      if (!piece->Holds(offset, size)) continue;
      const size_t at = static_cast<size_t>(offset - piece->offset);
      const size_t first = at / kPayloadBlockSize;
      const size_t last = (at + size - 1) / kPayloadBlockSize;
      // Copied as stored at a block's start; else from the plaintext.
      if (at % kPayloadBlockSize != 0 &&
          (!piece->HasPlain(first) || !piece->HasPlain(last))) {
        break;
      }
      found.push_back({k, piece, at});
      break;
    }
  }
  PutFoundBlocks(index_, cipher_, std::move(found), patched_);
}

// Puts in place the blocks of `piece` that stand at their own place.
void OldArchiveScan::PutOwn(const ScanPiece& piece) {
  for (size_t k = 0; k < piece.blocks(); ++k) {
    if (!piece.own_place[k]) continue;
    patched_.PutEncrypted(
        piece.block(k), piece.stored.data() + k * kPayloadBlockSize,
        index_.block_size(static_cast<size_t>(piece.block(k))));
  }
}

// Feeds the matcher the blocks of `here` that it looks at: those of which
// a neighbour or the block itself is not at its own place, the place after
// `here` counting as not (it is not known yet).
void OldArchiveScan::Feed(const ScanPiece& before, const ScanPiece& here) {
  const size_t blocks = here.blocks();
  auto own = [&](size_t k) {
    return here.own_place[k] != 0 || Settled(here.block(k));
  };
  const bool before_own =
      before.size > 0 &&
      before.offset + static_cast<int64_t>(before.size) == here.offset &&
      (before.own_place[before.blocks() - 1] != 0 ||
       Settled(before.block(before.blocks() - 1)));
  auto looked_at = [&](size_t j) {
    const bool previous = j > 0 ? own(j - 1) : before_own;
    const bool next = j + 1 < blocks && own(j + 1);
    return !(previous && own(j) && next);
  };
  size_t k = 0;
  while (k < blocks) {
    if (!looked_at(k)) {
      if (source_open_) matcher_.EndSource();
      source_open_ = false;
      ++k;
      continue;
    }
    size_t end = k + 1;
    while (end < blocks && looked_at(end)) ++end;
    const size_t at = k * kPayloadBlockSize;
    if (!source_open_) {
      matcher_.BeginSource(static_cast<int>(source_start_.size()));
      source_start_.push_back(here.offset + static_cast<int64_t>(at));
      source_open_ = true;
    }
    matcher_.Feed(here.plain.data() + at,
                  std::min(here.size, end * kPayloadBlockSize) - at);
    k = end;
  }
}

// Takes the blocks found since the last call that lie in the kept pieces.
void OldArchiveScan::Take(const ScanPiece& before, const ScanPiece& here) {
  if (matcher_.found_blocks() == found_before_) return;
  found_before_ = matcher_.found_blocks();
  const std::vector<BlockMatch>& matches = matcher_.matches();
  std::vector<FoundBlock> found;
  for (size_t k = 0; k < matches.size(); ++k) {
    if (!matches[k].found() || taken_[k]) continue;
    taken_[k] = true;
    if (patched_.in_place(static_cast<int64_t>(k))) continue;
    const int64_t offset = PayloadOffset(matches[k]);
    for (const ScanPiece* piece : {&before, &here}) {
      if (piece->Holds(offset, index_.block_size(k))) {
        found.push_back(
            {k, piece, static_cast<size_t>(offset - piece->offset)});
        break;
      }
    }
    if (found.empty() || found.back().block != k) taken_[k] = false;
  }
  PutFoundBlocks(index_, cipher_, std::move(found), patched_);
}

void OldArchiveScan::Run() {
  if (!Read(pieces_.here(), 0)) return;
  pieces_.here().Decrypt(cipher_, index_, kept_);
  for (;;) {
    ScanPiece& here = pieces_.here();
    ScanPiece& before = pieces_.before();
    ScanPiece& next = pieces_.next();
    // The next piece is read and decrypted on a helper thread while this
    // one's blocks are put in place and looked at; only the helper touches
    // the file and `next` until it is joined.
    bool more = false;
    std::thread reading;
    if (here.size == here.capacity()) {
      reading = std::thread([&] {
        more = Read(next, here.offset + static_cast<int64_t>(here.size));
        if (more) next.Decrypt(cipher_, index_, kept_);
      });
    }
    PutOwn(here);
    if (!known_.empty()) PutKnown(before, here);
    if (!patched_.complete()) {
      Feed(before, here);
      Take(before, here);
    }
    if (reading.joinable()) reading.join();
    if (!more) next.size = 0;
    if (!more || patched_.complete()) break;
    pieces_.Advance();
  }
  matcher_.EndSource();
  Take(pieces_.before(), pieces_.here());
}

// Found where no piece holds it any more: never with pieces far longer
// than the matcher looks back, but cheap to cover.
void OldArchiveScan::TakeLeftovers(Files& files, const char* path,
                                   const char* update_name) {
  const std::vector<BlockMatch>& matches = matcher_.matches();
  PayloadReader reader(files, update_name);
  unsigned char plain[kPayloadBlockSize];
  bool opened = false;
  for (size_t k = 0; k < matches.size(); ++k) {
    if (patched_.in_place(static_cast<int64_t>(k))) continue;
    int64_t offset = -1;
    if (matches[k].found()) {
      offset = PayloadOffset(matches[k]);
    } else if (sources_ != nullptr && k < sources_->size()) {
      offset = (*sources_)[k];
    }
    if (offset < 0) continue;
    if (!opened && !(opened = reader.Open(path))) return;
    if (reader.Read(offset, plain, index_.block_size(k))) {
      patched_.OfferPlain(static_cast<int64_t>(k), plain, index_.block_size(k));
    }
  }
}

}  // namespace

void FindBlocksIn(Files& files, const char* path, const char* update_name,
                  const PayloadCipher& cipher, const BlockIndex& index,
                  const BlockIndex* kept, PatchedFile& patched,
                  size_t piece_size, const std::vector<int64_t>* sources) {
  std::unique_ptr<File> file = files.Open(path, "rb");
  if (file == nullptr ||
      !file->Seek(kChecksumHeaderSize, File::Whence::kBegin)) {
    return;
  }
  OldArchiveScan scan(*file, cipher, index, kept, patched, piece_size, sources);
  scan.Run();
  scan.TakeLeftovers(files, path, update_name);
}

}  // namespace tarvolen
