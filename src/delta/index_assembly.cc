/*
 * Fills the text of a segmented index in place from old sums (OfferAtPlace), record bytes (Put)
 * and block plaintext (PutBlock), which lead to Offer. Offer alone writes records into text_ and
 * marks a segment known, so the records there are either checked against the top level or still
 * zero. MakeFromBlocks moves a segment from MissingParts to MissingBlocks and must come before
 * PutBlock for its blocks. A segment whose blocks fail the check goes back to MissingParts.
 */
#include "delta/index_assembly.h"

#include <algorithm>
#include <utility>

#include "archive/checksum.h"
#include "archive/payload_cipher.h"

namespace tarvolen {

// known_ is sized from top_, not from the parameter, which has been moved from by then; this needs
// top_ to stay declared before known_.
IndexAssembly::IndexAssembly(IndexTop top, std::string_view top_text)
    : top_(std::move(top)), known_(top_.segments.size(), false) {
  const size_t top_size = static_cast<size_t>(IndexTopSize(top_.archive_size));
  text_.assign(top_text.substr(0, top_size));
  // Grows the text to its full length with zero bytes, so that Offer can replace records at their
  // offset in whatever order segments arrive.
  text_.resize(static_cast<size_t>(SegmentedIndexFileSize(top_.archive_size)));
}

bool IndexAssembly::Offer(size_t s, const BlockSums* sums) {
  if (known_[s]) return false;
  const size_t count = top_.segment_size(s);
  const SegmentSums& record = top_.segments[s];
  if (sums[0] != record.first ||
      SegmentRecordsHash(sums, count) != record.records) {
    return false;
  }
  const std::string records = BlockRecords(sums, count);
  text_.replace(static_cast<size_t>(top_.records_offset(s)), records.size(),
                records);
  known_[s] = true;
  ++known_segments_;
  // Drops half-made sums when the segment was taken another way, so MissingBlocks stops naming its
  // blocks.
  by_blocks_.erase(s);
  return true;
}

std::vector<bool> IndexAssembly::OfferAtPlace(
    const std::vector<BlockSums>& old) {
  std::vector<bool> taken(known_.size(), false);
  for (size_t s = 0; s < known_.size(); ++s) {
    const size_t first = s * kSegmentBlocks;
    // Later segments end further on, so they cannot be covered either. With 700 old sums, segment
    // 1 ends at 512 and is offered; a full segment 2 needs 768.
    if (first + top_.segment_size(s) > old.size()) break;
    taken[s] = Offer(s, old.data() + first);
  }
  return taken;
}

void IndexAssembly::MakeFromBlocks(size_t s) {
  if (known_[s] || from_blocks(s)) return;
  FromBlocks& segment = by_blocks_[s];
  segment.sums.resize(top_.segment_size(s));
  segment.had.resize(top_.segment_size(s), false);
}

std::vector<IndexPart> IndexAssembly::MissingParts() const {
  std::vector<IndexPart> parts;
  for (size_t s = 0; s < known_.size(); ++s) {
    if (known_[s] || from_blocks(s)) continue;
    const IndexPart part{top_.records_offset(s), top_.records_length(s)};
    if (!parts.empty() &&
        parts.back().offset + parts.back().length == part.offset) {
      parts.back().length += part.length;
    } else {
      parts.push_back(part);
    }
  }
  return parts;
}

std::vector<BlockRun> IndexAssembly::MissingBlocks() const {
  std::vector<BlockRun> runs;
  for (const auto& [s, segment] : by_blocks_) {
    const int64_t first = static_cast<int64_t>(s * kSegmentBlocks);
    for (size_t k = 0; k < segment.had.size(); ++k) {
      if (segment.had[k]) continue;
      const int64_t block = first + static_cast<int64_t>(k);
      if (!runs.empty() && runs.back().first + runs.back().count == block) {
        ++runs.back().count;
      } else {
        runs.push_back(BlockRun{block, 1});
      }
    }
  }
  return runs;
}

bool IndexAssembly::PutBlock(int64_t block, const unsigned char* plain,
                             size_t size) {
  if (block < 0 || block >= top_.block_count()) return false;
  const size_t s = static_cast<size_t>(block) / kSegmentBlocks;
  const size_t k = static_cast<size_t>(block) % kSegmentBlocks;
  const auto found = by_blocks_.find(s);
  if (found == by_blocks_.end()) return false;
  FromBlocks& segment = found->second;
  // Payload bytes from this block to the archive's end. For a payload of 513 * 1024 + 9 bytes,
  // block 513 has 9 left, so a size of 1024 is refused.
  const int64_t rest = top_.archive_size - kChecksumHeaderSize -
                       block * static_cast<int64_t>(kPayloadBlockSize);
  if (segment.had[k] ||
      static_cast<int64_t>(size) !=
          std::min<int64_t>(rest, static_cast<int64_t>(kPayloadBlockSize))) {
    return false;
  }
  segment.sums[k] = ComputeBlockSums(plain, size);
  segment.had[k] = true;
  if (++segment.count == segment.sums.size()) {
    // The entry is erased before Offer, so that after a mismatch the segment is neither known nor
    // made from blocks and MissingParts names it again. A false here means a mismatch, since a
    // known segment has no entry.
    const std::vector<BlockSums> sums = std::move(segment.sums);
    by_blocks_.erase(found);
    if (!Offer(s, sums.data())) refused_ = true;
  }
  return true;
}

void IndexAssembly::Put(int64_t offset, const char* data, size_t size) {
  const int64_t records_start = IndexTopSize(top_.archive_size);
  const int64_t segment_bytes =
      static_cast<int64_t>(kSegmentBlocks * kBlockRecordSize);
  while (size > 0) {
    if (offset < records_start) {
      const size_t skip =
          static_cast<size_t>(std::min<int64_t>(records_start - offset, size));
      offset += skip;
      data += skip;
      size -= skip;
      continue;
    }
    const int64_t s = (offset - records_start) / segment_bytes;
    if (s >= static_cast<int64_t>(known_.size())) return;
    const int64_t at = (offset - records_start) % segment_bytes;
    // Bytes continue the segment in hand when they start where pending_ ends: after 1000 bytes,
    // the next must be byte 1000 of the segment. Otherwise what was gathered is discarded.
    if (s != filling_ || at != static_cast<int64_t>(pending_.size())) {
      pending_.clear();
      filling_ = s;
      if (at != 0) {  // the segment's start did not come: drop its bytes
        const size_t skip =
            static_cast<size_t>(std::min<int64_t>(segment_bytes - at, size));
        offset += skip;
        data += skip;
        size -= skip;
        filling_ = -1;
        continue;
      }
    }
    const size_t length =
        static_cast<size_t>(top_.records_length(static_cast<size_t>(s)));
    const size_t take = std::min(size, length - pending_.size());
    pending_.append(data, take);
    offset += static_cast<int64_t>(take);
    data += take;
    size -= take;
    if (pending_.size() == length) {
      std::vector<BlockSums> sums;
      std::string error;
      // A known segment's bytes are gathered but not checked, so a bad second copy does not set
      // refused_.
      if (!known_[static_cast<size_t>(s)]) {
        if (ParseSegmentRecords(top_, static_cast<size_t>(s), pending_, &sums,
                                &error)) {
          Offer(static_cast<size_t>(s), sums.data());
        } else {
          refused_ = true;
        }
      }
      pending_.clear();
      filling_ = -1;
    }
  }
}

}  // namespace tarvolen
