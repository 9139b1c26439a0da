// tarvolen-publish index: the block index beside an existing archive.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "delta/block_index.h"
#include "platform/files.h"
#include "publish/commands.h"
#include "publish/index_files.h"
#include "publish/options.h"

namespace tarvolen::publish {

namespace {

constexpr char kCommand[] = "index";

constexpr char kUsage[] =
    "usage: tarvolen-publish index --name UPDATE ARCHIVE\n"
    "\n"
    "Writes ARCHIVE.blocks, the block index of the archive ARCHIVE (see the\n"
    "README), which launchers with keys fetch to patch an older copy of the\n"
    "archive instead of downloading it whole. pack writes it by itself;\n"
    "this command makes it for an archive packed before, or packed\n"
    "elsewhere. The archive must pass its checksum and decrypt under the\n"
    "update name UPDATE, the one it was packed with. Sign the site again\n"
    "afterwards: sign lists every index in the manifest.\n";

}  // namespace

// Mistakes in the arguments return through UsageError, a refused archive or a failed write through
// Fail. Nothing is written before all arguments have passed.
int RunIndex(const std::vector<std::string>& arguments) {
  Options options;
  std::string error;
  if (!ParseOptions(arguments, {"--name"}, &options, &error)) {
    return UsageError(kCommand, error);
  }
  // Answered before the checks below, so --help needs neither --name nor an archive.
  if (options.help) return Help(kUsage);
  const std::string* name = options.Find("--name");
  // A null result means the option was not given, while an empty one means it was given as an
  // empty string, so each gets its own message.
  if (name == nullptr) return UsageError(kCommand, "--name is missing");
  if (name->empty()) return UsageError(kCommand, "the update name is empty");
  if (options.operands.size() != 1) {
    return UsageError(kCommand, "give exactly one ARCHIVE");
  }
  const std::string& archive = options.operands[0];
  // Appended to the whole path, so site/a.qar gets site/a.qar.blocks in the same folder.
  const std::string index_path = archive + kBlockIndexSuffix;
  std::unique_ptr<Files> files = NewNativeFiles();
  size_t blocks = 0;
  // The error already names the file concerned, so it is passed on unchanged.
  if (!WriteIndexFor(*files, archive, *name, index_path, &blocks, &error)) {
    return Fail(kCommand, error);
  }
  std::printf("%s: %zu blocks\n", index_path.c_str(), blocks);
  return 0;
}

}  // namespace tarvolen::publish
