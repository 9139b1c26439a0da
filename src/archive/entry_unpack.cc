/*
 * Unpacks one entry in a single zlib or bzip2 call, chosen by the packing, and turns any library
 * error into one fixed text per packing; the length is set only on success.
 */
#include "archive/entry_unpack.h"

#include <bzlib.h>
#include <zlib.h>

namespace tarvolen {

const char* UnpackEntry(EntryPacking packing, const unsigned char* stored,
                        uint32_t stored_size, unsigned char* output,
                        uint32_t capacity, size_t* length) {
  if (packing == EntryPacking::kZlib) {
    // Goes in as the room in the output and comes back as the bytes written.
    uLongf output_length = capacity;
    if (uncompress(output, &output_length, stored, stored_size) != Z_OK) {
      return "Invalid compressed data";
    }
    *length = output_length;
    return nullptr;
  }
  unsigned int output_length = capacity;
  if (BZ2_bzBuffToBuffDecompress(
          reinterpret_cast<char*>(output), &output_length,
          reinterpret_cast<char*>(const_cast<unsigned char*>(stored)),
          stored_size, /*small=*/0, /*verbosity=*/0) != BZ_OK) {
    return "Invalid bzip2 data";
  }
  *length = output_length;
  return nullptr;
}

}  // namespace tarvolen
