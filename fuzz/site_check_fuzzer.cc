// tarvolen-publish check on a site made from the input (generated_site.h),
// with options the first byte picks: it ends by itself, whatever the site.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_world.h"
#include "fuzz/generated_site.h"
#include "publish/site_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvolen;
  fuzz::QuietInScratchFolder();
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  fuzz::WriteGeneratedSite("site", data + 1, size - 1, flags & 0x40);
  std::vector<std::string> arguments = {"site"};
  // Errors go to stderr unless --json is given.
  if (flags & 0x01) arguments.push_back("--json");
  if (flags & 0x02) arguments.push_back("--strict");
  if (flags & 0x04) arguments.push_back("--incremental");
  if (flags & 0x08) {
    arguments.insert(arguments.end(), {"--platform", "Linux/x86_64,OSX/arm64"});
  }
  if (flags & 0x10) {
    arguments.insert(arguments.end(), {"--public-key", std::string(64, '7')});
  }
  fuzz::ExpectDoneOrProblems(publish::RunCheck(arguments));
  return 0;
}
