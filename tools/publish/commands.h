#ifndef TARVOLEN_TOOLS_PUBLISH_COMMANDS_H_
#define TARVOLEN_TOOLS_PUBLISH_COMMANDS_H_

#include <string>
#include <vector>

namespace tarvolen::publish {

// The publisher's commands. Each takes the arguments after the command word,
// prints results to stdout and errors to stderr, and returns the exit code:
// 0 done, 1 failed, 2 wrong usage. "--help" prints the command's usage.
int RunName(const std::vector<std::string>& arguments);
int RunPack(const std::vector<std::string>& arguments);
int RunList(const std::vector<std::string>& arguments);
int RunVerify(const std::vector<std::string>& arguments);
int RunExtract(const std::vector<std::string>& arguments);
int RunIndex(const std::vector<std::string>& arguments);

// Prints "tarvolen-publish <command>: <message>" to stderr; returns 1.
int Fail(const char* command, const std::string& message);
// As Fail, with a pointer to the command's help; returns 2.
int UsageError(const char* command, const std::string& message);
// Prints `usage` to stdout; returns 0.
int Help(const char* usage);

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_COMMANDS_H_
