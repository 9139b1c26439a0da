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

}  // namespace tarvolen::testing

#endif  // TARVOLEN_TESTS_SUPPORT_PUBLISHER_RUN_H_
