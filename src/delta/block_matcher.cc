#include "delta/block_matcher.h"

#include <algorithm>
#include <cstring>

#include "delta/payload_reader.h"

namespace tarvolen {

namespace {

constexpr size_t kStreamPiece = 64 << 10;

uint32_t Mix(uint32_t weak) { return weak * 0x9E3779B1u; }

// The smallest power of two of at least `n` (and at least 2^`floor_bits`),
// as a number of bits.
uint32_t BitsFor(size_t n, uint32_t floor_bits) {
  uint32_t bits = floor_bits;
  while ((size_t{1} << bits) < n) ++bits;
  return bits;
}

}  // namespace

BlockMatcher::BlockMatcher(const BlockIndex& index)
    : index_(index), matches_(index.blocks.size()) {
  const size_t count = index.blocks.size();
  size_t full = count;
  if (count > 0 && index.block_size(count - 1) < kPayloadBlockSize) {
    has_short_block_ = true;
    short_block_ = count - 1;
    full = count - 1;
  }
  // By weak checksum, then block number: sorted as one 64-bit key each,
  // which is several times faster than comparing through the index.
  std::vector<uint64_t> keys(full);
  for (size_t k = 0; k < full; ++k) {
    keys[k] = (uint64_t{index.blocks[k].weak} << 32) | k;
  }
  std::sort(keys.begin(), keys.end());
  block_order_.resize(full);
  for (size_t i = 0; i < full; ++i) {
    block_order_[i] = static_cast<uint32_t>(keys[i]);
  }
  for (size_t i = 0; i < full; ++i) {
    uint32_t weak = index.blocks[block_order_[i]].weak;
    if (groups_.empty() || groups_.back().weak != weak) {
      groups_.push_back(Group{weak, static_cast<uint32_t>(i), 0, 0});
    }
    ++groups_.back().count;
    ++groups_.back().unfound;
  }
  unfound_full_ = full;

  const uint32_t table_bits = BitsFor(2 * groups_.size(), 4);
  table_.assign(size_t{1} << table_bits, 0);
  table_mask_ = (uint32_t{1} << table_bits) - 1;
  for (size_t g = 0; g < groups_.size(); ++g) {
    uint32_t slot = (Mix(groups_[g].weak) >> 7) & table_mask_;
    while (table_[slot] != 0) slot = (slot + 1) & table_mask_;
    table_[slot] = static_cast<uint32_t>(g + 1);
  }
  // 32 bits per group: about one window in 32 gets past the bit table when
  // nothing matches.
  const uint32_t bit_bits = BitsFor(32 * groups_.size(), 12);
  bits_.assign((size_t{1} << bit_bits) / 64, 0);
  bits_shift_ = 32 - bit_bits;
  for (const Group& group : groups_) {
    uint32_t bit = Mix(group.weak) >> bits_shift_;
    bits_[bit >> 6] |= uint64_t{1} << (bit & 63);
  }

  full_.length = kPayloadBlockSize;
  if (has_short_block_) short_.length = index.block_size(short_block_);
}

int64_t BlockMatcher::missing_bytes() const {
  int64_t missing = 0;
  for (size_t k = 0; k < matches_.size(); ++k) {
    if (!matches_[k].found()) {
      missing += static_cast<int64_t>(index_.block_size(k));
    }
  }
  return missing;
}

const BlockMatcher::Group* BlockMatcher::FindGroup(uint32_t weak) const {
  uint32_t bit = Mix(weak) >> bits_shift_;
  if ((bits_[bit >> 6] & (uint64_t{1} << (bit & 63))) == 0) return nullptr;
  uint32_t slot = (Mix(weak) >> 7) & table_mask_;
  while (table_[slot] != 0) {
    const Group& group = groups_[table_[slot] - 1];
    if (group.weak == weak) return &group;
    slot = (slot + 1) & table_mask_;
  }
  return nullptr;
}

void BlockMatcher::Found(size_t block, int64_t offset) {
  matches_[block] = BlockMatch{source_, offset};
  ++found_blocks_;
}

bool BlockMatcher::CheckFull(uint32_t weak, const unsigned char* bytes,
                             int64_t offset) {
  const Group* found = FindGroup(weak);
  if (found == nullptr || found->unfound == 0) return false;
  Group& group = groups_[found - groups_.data()];
  const StrongHash strong = ComputeStrongHash(bytes, kPayloadBlockSize);
  bool taken = false;
  for (uint32_t i = group.first; i < group.first + group.count; ++i) {
    const uint32_t block = block_order_[i];
    if (!matches_[block].found() && index_.blocks[block].strong == strong) {
      Found(block, offset);
      --group.unfound;
      --unfound_full_;
      taken = true;
    }
  }
  return taken;
}

void BlockMatcher::CheckShort(uint32_t weak, const unsigned char* bytes,
                              int64_t offset) {
  if (matches_[short_block_].found() ||
      index_.blocks[short_block_].weak != weak) {
    return;
  }
  if (ComputeStrongHash(bytes, short_.length) ==
      index_.blocks[short_block_].strong) {
    Found(short_block_, offset);
  }
}

void BlockMatcher::Process(Window* window, bool short_window) {
  const size_t length = window->length;
  const unsigned char* bytes = buffer_.data();
  // Window positions as indexes into buffer_.
  size_t at = static_cast<size_t>(window->start - base_);
  const size_t last = buffer_.size();
  const uint32_t short_weak =
      has_short_block_ ? index_.blocks[short_block_].weak : 0;
  const uint64_t* bits = bits_.data();
  const uint32_t shift = bits_shift_;
  // Whether the window at `at` may hold a block: most windows end at the
  // bit table (or, for the short window, at the one weak checksum).
  auto candidate = [=](uint32_t weak) {
    if (short_window) return weak == short_weak;
    const uint32_t bit = Mix(weak) >> shift;
    return (bits[bit >> 6] & (uint64_t{1} << (bit & 63))) != 0;
  };
  // What follows a candidate window at `at`: the next byte's window, the
  // window just past it (its bytes were taken for a block), or nothing
  // more (every block of this window is found).
  enum class Next { kRoll, kJump, kStop };
  auto check = [this, short_window, bytes](uint32_t weak, size_t at) {
    const int64_t offset = base_ + static_cast<int64_t>(at);
    if (short_window) {
      CheckShort(weak, bytes + at, offset);
      return matches_[short_block_].found() ? Next::kStop : Next::kRoll;
    }
    const bool taken = CheckFull(weak, bytes + at, offset);
    if (unfound_full_ == 0) return Next::kStop;
    return taken ? Next::kJump : Next::kRoll;
  };
  RollingChecksum sum = window->sum;
  bool primed = window->primed;
  for (;;) {
    Next next = Next::kRoll;
    if (!primed) {
      if (at + length > last) break;
      // Primed apart, so that `sum` stays in registers.
      RollingChecksum fresh;
      fresh.Reset(bytes + at, length);
      sum = fresh;
      primed = true;
      const uint32_t weak = sum.value();
      if (candidate(weak)) next = check(weak, at);
    }
    if (next == Next::kRoll) {
      while (at + length < last) {
        sum.Roll(bytes[at], bytes[at + length]);
        ++at;
        const uint32_t weak = sum.value();
        if (candidate(weak)) {
          next = check(weak, at);
          if (next != Next::kRoll) break;
        }
      }
    }
    if (next != Next::kJump) break;
    at += length;
    primed = false;
  }
  window->sum = sum;
  window->primed = primed;
  window->start = base_ + static_cast<int64_t>(at);
}

void BlockMatcher::BeginSource(int source) {
  EndSource();
  source_ = source;
  base_ = 0;
  buffer_.clear();
  buffer_.reserve(kStreamPiece + kPayloadBlockSize);
  full_.start = 0;
  full_.primed = false;
  short_.start = 0;
  short_.primed = false;
}

void BlockMatcher::Feed(const unsigned char* data, size_t size) {
  if (source_ < 0) return;
  while (size > 0) {
    size_t take = kStreamPiece + kPayloadBlockSize - buffer_.size();
    if (take > size) take = size;
    buffer_.insert(buffer_.end(), data, data + take);
    data += take;
    size -= take;
    // Each window still looking keeps the bytes from its start on (at most
    // its length once it has run); a window whose blocks are all found
    // stops.
    int64_t keep_from = base_ + static_cast<int64_t>(buffer_.size());
    if (unfound_full_ > 0) {
      Process(&full_, false);
      keep_from = std::min(keep_from, full_.start);
    }
    if (has_short_block_ && !matches_[short_block_].found()) {
      Process(&short_, true);
      keep_from = std::min(keep_from, short_.start);
    }
    const size_t drop = static_cast<size_t>(keep_from - base_);
    if (drop > 0) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + drop);
      base_ = keep_from;
    }
  }
}

void BlockMatcher::EndSource() {
  source_ = -1;
  buffer_.clear();
}

bool ScanArchivePayload(Files& files, const char* path, const char* update_name,
                        int source, BlockMatcher* matcher) {
  PayloadReader reader(files, update_name);
  if (!reader.Open(path)) return false;
  std::vector<unsigned char> piece(kStreamPiece);
  matcher->BeginSource(source);
  bool ok = true;
  for (int64_t at = 0; at < reader.payload_size();) {
    int64_t rest = reader.payload_size() - at;
    size_t size = rest < static_cast<int64_t>(piece.size())
                      ? static_cast<size_t>(rest)
                      : piece.size();
    if (!reader.Read(at, piece.data(), size)) {
      ok = false;
      break;
    }
    matcher->Feed(piece.data(), size);
    at += static_cast<int64_t>(size);
  }
  matcher->EndSource();
  return ok;
}

}  // namespace tarvolen
