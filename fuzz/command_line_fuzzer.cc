// The Windows command-line rules: arguments joined into one line and split
// again come back the same, behind a program name.
//
// Input: the arguments, separated by NUL bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvolen;
  std::vector<std::string> arguments;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (size > 0) arguments.push_back(current);

  std::string joined = JoinArguments(arguments);
  std::vector<std::string> expected = {"prog.exe"};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  if (SplitCommandLine("prog.exe " + joined) != expected) std::abort();
  return 0;
}
