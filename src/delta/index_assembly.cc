#include "delta/index_assembly.h"

#include <algorithm>
#include <utility>

namespace tarvolen {

IndexAssembly::IndexAssembly(IndexTop top, std::string_view top_text)
    : top_(std::move(top)), known_(top_.segments.size(), false) {
  const size_t top_size = static_cast<size_t>(IndexTopSize(top_.archive_size));
  text_.assign(top_text.substr(0, top_size));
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
  return true;
}

void IndexAssembly::OfferAtPlace(const std::vector<BlockSums>& old) {
  for (size_t s = 0; s < known_.size(); ++s) {
    const size_t first = s * kSegmentBlocks;
    if (first + top_.segment_size(s) > old.size()) break;
    Offer(s, old.data() + first);
  }
}

std::vector<IndexPart> IndexAssembly::MissingParts() const {
  std::vector<IndexPart> parts;
  for (size_t s = 0; s < known_.size(); ++s) {
    if (known_[s]) continue;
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
