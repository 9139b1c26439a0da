#ifndef TARVOLEN_TESTS_SUPPORT_PUBLISHER_RUN_H_
#define TARVOLEN_TESTS_SUPPORT_PUBLISHER_RUN_H_

#include <string>
#include <vector>

namespace tarvolen::testing {

// What one run of the built tarvolen-publish gave.
struct Outcome {
  int exit_code = -1;  // -1 when it did not start or did not exit
  std::string out;
  std::string err;
};

// Runs the built tarvolen-publish with `arguments` in the working directory
// and waits for it.
Outcome Publish(const std::vector<std::string>& arguments);

// An archive payload as pack never makes one: a raw entry holding "x" for
// each of `names`, whatever they are, and the end mark.
std::string HandMadePayload(const std::vector<std::string>& names);

// Writes `payload` as the archive of `update` in the folder `site` (its
// archive file name), encrypted with the key of `packed_as` (by default
// `update`) and with its checksum header. False when it could not.
bool WriteSealedArchive(const std::string& site, const std::string& update,
                        const std::string& payload,
                        const std::string& packed_as = "");

}  // namespace tarvolen::testing

#endif  // TARVOLEN_TESTS_SUPPORT_PUBLISHER_RUN_H_
