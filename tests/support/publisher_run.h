#ifndef TARVOLEN_TESTS_SUPPORT_PUBLISHER_RUN_H_
#define TARVOLEN_TESTS_SUPPORT_PUBLISHER_RUN_H_

#include <string>
#include <vector>

namespace tarvolen::testing {

// What one run of the built tarvolen-publish gave.
struct Outcome {
  int exit_code = -1;  // -1 when it did not start or did not exit
  int signal = 0;      // the signal that ended it, 0 when none did
  bool timed_out = false;  // killed after kPublishTimeLimitSeconds
  std::string out;
  std::string err;
};

// What a run may take: a run still going after the time limit is killed,
// and its address space is capped (for a sanitizer build, which reserves
// far more address space than it uses, the sanitizer's own limits on
// allocations and resident memory stand in). A sanitizer's report ends the
// run with kSanitizerExitCode.
inline constexpr int kPublishTimeLimitSeconds = 120;
inline constexpr int kPublishMemoryLimitMiB = 2048;
inline constexpr int kSanitizerExitCode = 199;

// Runs the built tarvolen-publish with `arguments` in the working directory
// and waits for it, within the limits above.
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
