#ifndef TARVOLEN_FUZZ_GENERATED_SITE_H_
#define TARVOLEN_FUZZ_GENERATED_SITE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvolen::fuzz {

// Makes the folder `site` afresh from fuzz input, as a publisher's site:
// the input's parts, split at each "\n--\n", are the command file, then
// the payload of each archive its update lines name (in the order of
// their first lines, for any platform), sealed with that update's key and
// a checksum header; a payload beginning with "~" is written as it is,
// unsealed, and one beginning with "#" is sealed under another key. With
// `indexes` each archive that can be indexed gets its block index. A part
// beyond the archives is written as the site's tarvolen.manifest.
void WriteGeneratedSite(const std::string& site, const uint8_t* data,
                        size_t size, bool indexes);

}  // namespace tarvolen::fuzz

#endif  // TARVOLEN_FUZZ_GENERATED_SITE_H_
