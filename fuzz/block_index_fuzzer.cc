// A block index file for ParseBlockIndex: whatever it takes must be the
// canonical text of what it read in its version (BlockIndexText or
// SegmentedIndexText gives the input back) and exactly that version's file
// size; a refusal must give a reason.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "delta/block_index.h"
#include "delta/segmented_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tarvolen::BlockIndex index;
  std::string error;
  if (!tarvolen::ParseBlockIndex(text, &index, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  const bool segmented = text.substr(0, 18) == "tarvolen-blocks 2\n";
  const std::string canonical = segmented ? tarvolen::SegmentedIndexText(index)
                                          : tarvolen::BlockIndexText(index);
  const int64_t file_size =
      segmented ? tarvolen::SegmentedIndexFileSize(index.archive_size)
                : tarvolen::BlockIndexFileSize(index.archive_size);
  if (canonical != text || file_size != static_cast<int64_t>(size)) {
    std::abort();
  }
  return 0;
}
