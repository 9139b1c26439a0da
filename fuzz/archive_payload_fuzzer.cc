// The archive reader on any decrypted payload: the input is encrypted with a
// fixed key into an archive in the scratch folder, and the real SecureFile
// and ExtractArchive read it back there, writing its entries there too.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/secure_file_writer.h"
#include "fuzz/fuzz_world.h"

namespace {

constexpr char kUpdateName[] = "Fuzz\\Core.bin";
constexpr const char* kFailures[] = {
    "Bad File ID",        "Bad file size",
    "Unexpected EOF",     "Invalid compressed data",
    "Invalid bzip2 data", "Bad Compression Type",
    "Out of memory"};

bool KnownFailure(const char* failure) {
  for (const char* known : kFailures) {
    if (std::strcmp(failure, known) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvolen;
  using namespace tarvolen::fuzz;
  static FuzzWorld* world = new FuzzWorld();
  EmptyScratchFolder();
  {
    // The key is lower-cased by the reader, as the launcher keys archives.
    SecureFileWriter writer(world->files, "fuzz\\core.bin");
    if (!writer.Open("archive.qar") || !writer.Write(data, size) ||
        !writer.Finish()) {
      std::abort();
    }
  }
  try {
    ArchiveExtractor extractor(world->files, world->reporter, "archive.qar",
                               kUpdateName, ShippedOwnFiles());
    const char* failure = extractor.ExtractArchive();
    if (failure != nullptr && !KnownFailure(failure)) std::abort();
  } catch (const Stopped&) {
    // An entry that may not or cannot be written: a fatal stop.
  }
  world->reporter.problems = ProblemList();
  return 0;
}
