// tarvolen-publish diff between two sites made from the input
// (generated_site.h): the first byte picks the options, the second where
// the rest is cut into the old site and the new. It ends by itself,
// whatever the sites.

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
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  const size_t rest = size - 2;
  const size_t cut = rest * data[1] / 255;
  fuzz::WriteGeneratedSite("old", data + 2, cut, false);
  fuzz::WriteGeneratedSite("new", data + 2 + cut, rest - cut, flags & 0x40);
  std::vector<std::string> arguments = {"old", "new"};
  if (flags & 0x01) arguments.push_back("--json");
  if (flags & 0x08) {
    arguments.insert(arguments.end(), {"--platform", "Win32/x86,OSX/arm64"});
  }
  fuzz::ExpectDoneOrProblems(publish::RunDiff(arguments));
  return 0;
}
