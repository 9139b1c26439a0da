// Makes archives of payloads written by hand, so that a test can serve
// entries the publisher refuses to write (names leading out of the game
// folder):
//
//   archive_sealer UPDATE PAYLOAD ARCHIVE [UPDATE PAYLOAD ARCHIVE]...
//
// Each PAYLOAD file (a decrypted archive payload: magic, then entries) is
// encrypted for UPDATE into ARCHIVE with the checksum header of what is
// written, as the publisher writes archives. Exit code 0 when every archive
// was written whole, 1 otherwise (a failed one may be left cut short), 64
// for wrong arguments.

#include <cstdio>
#include <memory>

#include "archive/archive_name.h"
#include "archive/secure_file_writer.h"
#include "platform/files.h"

namespace tarvolen {
namespace {

bool Seal(Files& files, const char* update_name, const char* payload_path,
          const char* archive_path) {
  FILE* payload = std::fopen(payload_path, "rb");
  if (payload == nullptr) {
    std::fprintf(stderr, "cannot read %s\n", payload_path);
    return false;
  }
  SecureFileWriter writer(files, ArchiveKey(update_name).c_str());
  bool ok = writer.Open(archive_path);
  char buffer[4096];
  size_t count;
  while (ok && (count = std::fread(buffer, 1, sizeof(buffer), payload)) > 0) {
    ok = writer.Write(buffer, count);
  }
  ok = ok && !std::ferror(payload) && writer.Finish();
  std::fclose(payload);
  if (!ok) std::fprintf(stderr, "cannot write %s\n", archive_path);
  return ok;
}

}  // namespace
}  // namespace tarvolen

int main(int argc, char** argv) {
  if (argc < 4 || (argc - 1) % 3 != 0) {
    std::fprintf(stderr,
                 "usage: archive_sealer UPDATE PAYLOAD ARCHIVE "
                 "[UPDATE PAYLOAD ARCHIVE]...\n");
    return 64;
  }
  std::unique_ptr<tarvolen::Files> files = tarvolen::NewNativeFiles();
  for (int i = 1; i + 2 < argc; i += 3) {
    if (!tarvolen::Seal(*files, argv[i], argv[i + 1], argv[i + 2])) return 1;
  }
  return 0;
}
