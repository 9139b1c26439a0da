// A block index file for ParseBlockIndex: whatever it takes must be the
// canonical text of what it read (BlockIndexText gives the input back) and
// exactly BlockIndexFileSize bytes long; a refusal must give a reason.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "delta/block_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tarvolen::BlockIndex index;
  std::string error;
  if (!tarvolen::ParseBlockIndex(text, &index, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (tarvolen::BlockIndexText(index) != text) std::abort();
  if (tarvolen::BlockIndexFileSize(index.archive_size) !=
      static_cast<int64_t>(size)) {
    std::abort();
  }
  return 0;
}
