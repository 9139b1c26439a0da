#include "delta/found_blocks.h"

#include <algorithm>
#include <cstring>

#include "util/in_parallel.h"

namespace tarvolen {

void PutFoundBlocks(const BlockIndex& index, const PayloadCipher& cipher,
                    std::vector<FoundBlock> found, PatchedFile& patched) {
  // Those that stood at a block's place first, copied as stored; then the
  // others, encrypted anew in runs of consecutive slots (the archive's
  // short last block, if found, at the end, as a run may end short).
  auto rank = [&](const FoundBlock& f) {
    return f.at % kPayloadBlockSize == 0                    ? 0
           : index.block_size(f.block) == kPayloadBlockSize ? 1
                                                            : 2;
  };
  std::stable_sort(found.begin(), found.end(),
                   [&](const FoundBlock& x, const FoundBlock& y) {
                     return rank(x) < rank(y);
                   });
  // found[fresh] on are encrypted anew, fresh_bytes in all.
  const size_t fresh = static_cast<size_t>(
      std::partition_point(found.begin(), found.end(),
                           [&](const FoundBlock& f) { return rank(f) == 0; }) -
      found.begin());
  size_t fresh_bytes = 0;
  std::vector<char> out(found.size() * kPayloadBlockSize);
  for (size_t i = 0; i < found.size(); ++i) {
    const FoundBlock& f = found[i];
    const size_t size = index.block_size(f.block);
    const char* from =
        i < fresh ? f.piece->stored.data() + f.at
                  : reinterpret_cast<const char*>(f.piece->plain.data()) + f.at;
    std::memcpy(out.data() + i * kPayloadBlockSize, from, size);
    if (i >= fresh) fresh_bytes += size;
  }
  const size_t run_bytes = kEncryptRunBlocks * kPayloadBlockSize;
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
}

}  // namespace tarvolen
