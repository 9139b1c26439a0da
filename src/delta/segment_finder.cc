#include "delta/segment_finder.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "archive/payload_cipher.h"
#include "delta/block_index.h"
#include "delta/rolling_checksum.h"
#include "delta/segmented_index.h"

namespace tarvolen {

namespace {

constexpr int64_t kBlock = kPayloadBlockSize;
constexpr int64_t kSegmentBytes = static_cast<int64_t>(kSegmentBlocks) * kBlock;
// The bytes searched per read.
constexpr int64_t kSearchPiece = 64 * 1024;
// The bit table that rules out most windows: 2^20 bits.
constexpr int kBitsShift = 32 - 20;

uint32_t BitOf(uint32_t weak) { return (weak * 0x9e3779b1u) >> kBitsShift; }

// A full block looked for at every offset: the first or the last of a
// missing segment.
struct Wanted {
  uint32_t weak;
  size_t segment;
  bool last;
};

class Finder {
 public:
  Finder(PayloadReader& source, IndexAssembly& assembly,
         std::vector<bool>& seen, std::vector<SegmentPlace>* taken)
      : source_(source),
        assembly_(assembly),
        top_(assembly.top()),
        seen_(seen),
        taken_(taken),
        payload_(top_.archive_size - kChecksumHeaderSize) {}

  // Counts the bytes of the segments `at_place` names as covered.
  void Cover(const std::vector<bool>& at_place);
  // Tries each missing segment at its own place.
  bool AtPlaces();
  // Searches the bytes no segment found covers.
  bool Anywhere();

 private:
  int64_t Start(size_t s) const {
    return static_cast<int64_t>(s) * kSegmentBytes;
  }
  int64_t Bytes(size_t s) const {
    return std::min(kSegmentBytes, payload_ - Start(s));
  }
  int64_t LastSize(size_t s) const {
    return Bytes(s) - static_cast<int64_t>(top_.segment_size(s) - 1) * kBlock;
  }
  // Whether the source's `size` bytes at `at` have `sums`.
  bool BlockAt(int64_t at, int64_t size, const BlockSums& sums);
  // Whether segment `s` was taken from the source's bytes at `at`.
  bool TryAt(size_t s, int64_t at);
  // Takes segment `s` at `at` and the missing ones after it at the same
  // move; the end of the last one taken, or -1 when `s` was not.
  int64_t TryRunAt(size_t s, int64_t at);
  bool SearchRange(int64_t from, int64_t to);
  // Looks at the window at `at` (whose weak checksum is `weak`); the
  // offset the search goes on from when a segment was taken there.
  int64_t Look(uint32_t weak, const unsigned char* bytes, int64_t at);

  PayloadReader& source_;
  IndexAssembly& assembly_;
  const IndexTop& top_;
  std::vector<bool>& seen_;
  std::vector<SegmentPlace>* taken_;  // or null
  const int64_t payload_;
  bool failed_ = false;
  // What segments taken from this source cover of it.
  std::vector<std::pair<int64_t, int64_t>> covered_;
  std::vector<unsigned char> bytes_;         // of a segment tried
  std::vector<unsigned char> window_bytes_;  // of the bytes searched
  std::vector<BlockSums> sums_;
  std::vector<Wanted> wanted_;  // by weak checksum
  std::vector<uint64_t> bits_;
};

bool Finder::BlockAt(int64_t at, int64_t size, const BlockSums& sums) {
  if (at < 0 || at + size > source_.payload_size()) return false;
  unsigned char block[kPayloadBlockSize];
  if (!source_.Read(at, block, static_cast<size_t>(size))) {
    failed_ = true;
    return false;
  }
  return WeakChecksum(block, static_cast<size_t>(size)) == sums.weak &&
         ComputeStrongHash(block, static_cast<size_t>(size)) == sums.strong;
}

bool Finder::TryAt(size_t s, int64_t at) {
  if (assembly_.known(s)) return false;
  const SegmentSums& record = top_.segments[s];
  const int64_t bytes = Bytes(s);
  if (!BlockAt(at, std::min(kBlock, bytes), record.first)) return false;
  seen_[s] = true;
  if (at + bytes > source_.payload_size()) return false;
  bytes_.resize(static_cast<size_t>(bytes));
  if (!source_.Read(at, bytes_.data(), bytes_.size())) {
    failed_ = true;
    return false;
  }
  sums_.clear();
  for (int64_t k = 0; k < bytes; k += kBlock) {
    sums_.push_back(ComputeBlockSums(
        bytes_.data() + k, static_cast<size_t>(std::min(kBlock, bytes - k))));
  }
  if (!assembly_.Offer(s, sums_.data())) return false;
  covered_.emplace_back(at, at + bytes);
  if (taken_ != nullptr) taken_->push_back(SegmentPlace{s, at});
  return true;
}

int64_t Finder::TryRunAt(size_t s, int64_t at) {
  if (!TryAt(s, at)) return -1;
  int64_t end = at + Bytes(s);
  for (size_t t = s + 1; t < top_.segments.size() && TryAt(t, end); ++t) {
    end += Bytes(t);
  }
  return end;
}

void Finder::Cover(const std::vector<bool>& at_place) {
  for (size_t s = 0; s < at_place.size() && s < top_.segments.size(); ++s) {
    if (at_place[s]) covered_.emplace_back(Start(s), Start(s) + Bytes(s));
  }
}

bool Finder::AtPlaces() {
  for (size_t s = 0; s < top_.segments.size() && !failed_; ++s) {
    if (assembly_.known(s) || TryAt(s, Start(s))) continue;
    // Not found whole: does the source hold its last block where it
    // would stand (a short one: at the source's end)?
    const SegmentSums& record = top_.segments[s];
    const int64_t last = LastSize(s);
    if (BlockAt(Start(s) + Bytes(s) - last, last, record.last) ||
        (last < kBlock &&
         BlockAt(source_.payload_size() - last, last, record.last))) {
      seen_[s] = true;
    }
  }
  return !failed_;
}

int64_t Finder::Look(uint32_t weak, const unsigned char* bytes, int64_t at) {
  const uint32_t bit = BitOf(weak);
  if ((bits_[bit / 64] & (uint64_t{1} << (bit % 64))) == 0) return -1;
  auto range = std::equal_range(
      wanted_.begin(), wanted_.end(), Wanted{weak, 0, false},
      [](const Wanted& a, const Wanted& b) { return a.weak < b.weak; });
  if (range.first == range.second) return -1;
  const StrongHash strong = ComputeStrongHash(bytes, kPayloadBlockSize);
  for (auto it = range.first; it != range.second; ++it) {
    const size_t s = it->segment;
    const SegmentSums& record = top_.segments[s];
    if (assembly_.known(s) ||
        (it->last ? record.last : record.first).strong != strong) {
      continue;
    }
    seen_[s] = true;
    const int64_t start = it->last ? at + kBlock - Bytes(s) : at;
    const int64_t end = TryRunAt(s, start);
    if (end >= 0) return std::max(end, at + 1);
  }
  return -1;
}

bool Finder::SearchRange(int64_t from, int64_t to) {
  const int64_t size = source_.payload_size();
  to = std::min(to, size - kBlock + 1);  // window starts
  int64_t at = from;
  while (at < to && !failed_) {
    const int64_t stop = std::min(to, at + kSearchPiece);
    window_bytes_.resize(static_cast<size_t>(stop - at + kBlock - 1));
    if (!source_.Read(at, window_bytes_.data(), window_bytes_.size()))
      return false;
    RollingChecksum sum;
    sum.Reset(window_bytes_.data(), kPayloadBlockSize);
    int64_t next = stop;
    for (int64_t window = at;; ++window) {
      const unsigned char* bytes = window_bytes_.data() + (window - at);
      const int64_t jump = Look(sum.value(), bytes, window);
      if (jump >= 0) {
        next = jump;
        break;
      }
      if (window + 1 >= stop) break;
      sum.Roll(bytes[0], bytes[kPayloadBlockSize]);
    }
    at = next;
  }
  return !failed_;
}

bool Finder::Anywhere() {
  for (size_t s = 0; s < top_.segments.size(); ++s) {
    if (assembly_.known(s)) continue;
    const SegmentSums& record = top_.segments[s];
    if (Bytes(s) >= kBlock)
      wanted_.push_back(Wanted{record.first.weak, s, false});
    if (top_.segment_size(s) > 1 && LastSize(s) == kBlock) {
      wanted_.push_back(Wanted{record.last.weak, s, true});
    }
  }
  if (wanted_.empty()) return true;
  std::sort(wanted_.begin(), wanted_.end(),
            [](const Wanted& a, const Wanted& b) { return a.weak < b.weak; });
  bits_.assign((size_t{1} << (32 - kBitsShift)) / 64, 0);
  for (const Wanted& wanted : wanted_) {
    const uint32_t bit = BitOf(wanted.weak);
    bits_[bit / 64] |= uint64_t{1} << (bit % 64);
  }
  // The gaps between the segments taken, in order; those taken while
  // searching lie ahead of the search, which skips them.
  std::vector<std::pair<int64_t, int64_t>> taken = covered_;
  std::sort(taken.begin(), taken.end());
  int64_t at = 0;
  for (const auto& [start, end] : taken) {
    if (start > at && !SearchRange(at, start)) return false;
    at = std::max(at, end);
  }
  return SearchRange(at, source_.payload_size());
}

}  // namespace

void FindSegments(PayloadReader& source, SegmentSearch search,
                  IndexAssembly& assembly, std::vector<bool>* seen,
                  const std::vector<bool>& at_place,
                  std::vector<SegmentPlace>* taken) {
  seen->resize(assembly.top().segments.size(), false);
  if (assembly.complete()) return;
  Finder finder(source, assembly, *seen, taken);
  finder.Cover(at_place);
  if (!finder.AtPlaces()) return;
  if (search == SegmentSearch::kAnywhere && !assembly.complete()) {
    finder.Anywhere();
  }
}

std::vector<int64_t> BlockSources(const std::vector<SegmentPlace>& taken,
                                  size_t blocks) {
  std::vector<int64_t> sources(blocks, -1);
  for (const SegmentPlace& place : taken) {
    const size_t first = place.segment * kSegmentBlocks;
    for (size_t k = first; k < blocks && k < first + kSegmentBlocks; ++k) {
      sources[k] = place.at + static_cast<int64_t>(k - first) * kBlock;
    }
  }
  return sources;
}

}  // namespace tarvolen
