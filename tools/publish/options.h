#ifndef TARVOLEN_TOOLS_PUBLISH_OPTIONS_H_
#define TARVOLEN_TOOLS_PUBLISH_OPTIONS_H_

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarvolen::publish {

// The arguments of one publisher command: options with a value
// ("--name X" or "--name=X"), "--help", and the remaining operands.
struct Options {
  std::map<std::string, std::string> values;
  std::vector<std::string> operands;
  bool help = false;

  // The value of `option`, or null when it was not given.
  const std::string* Find(const std::string& option) const;
};

// Parses `arguments` (after the command word) allowing the options in
// `with_value`; "--" ends the options. Returns false with `error` set for an
// unknown option, a missing value or an option given twice.
bool ParseOptions(const std::vector<std::string>& arguments,
                  const std::set<std::string>& with_value, Options* options,
                  std::string* error);

// Moves each `flag` (an option without a value: "--replace") that stands
// as an option in `arguments` (before "--", not the value of an option of
// `with_value`) out of them; returns whether there was one. For the
// commands' flags, before ParseOptions.
bool TakeFlag(std::vector<std::string>* arguments,
              const std::set<std::string>& with_value, const char* flag);

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_OPTIONS_H_
