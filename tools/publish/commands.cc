/*
 * Gives the publisher's commands a common way to end, and implements the name command with it.
 * Fail, UsageError and Help each print their text and return the matching exit code, so a command
 * can finish with a single return of the call. RunName parses its arguments, answers --help before
 * it counts operands, and prints the archive name that ArchiveLocalName derives without touching a
 * site.
 */
#include "publish/commands.h"

#include <cstdio>

#include "archive/archive_name.h"
#include "publish/options.h"

namespace tarvolen::publish {

namespace {

constexpr char kNameUsage[] =
    "usage: tarvolen-publish name UPDATE\n"
    "\n"
    "Prints the file name under which the archive of the update UPDATE is\n"
    "served and kept: qar, 40 hex digits, .qar. Only the file-name part of\n"
    "UPDATE counts (after the last \"\\\", without drive and extension), in\n"
    "any letter case.\n";

}  // namespace

int Fail(const char* command, const std::string& message) {
  std::fprintf(stderr, "tarvolen-publish %s: %s\n", command, message.c_str());
  return 1;
}

int UsageError(const char* command, const std::string& message) {
  std::fprintf(stderr,
               "tarvolen-publish %s: %s\n"
               "Try 'tarvolen-publish %s --help'.\n",
               command, message.c_str(), command);
  return 2;
}

int Help(const char* usage) {
  std::fputs(usage, stdout);
  return 0;
}

int RunName(const std::vector<std::string>& arguments) {
  Options options;
  std::string error;
  if (!ParseOptions(arguments, {}, &options, &error)) {
    return UsageError("name", error);
  }
  if (options.help) return Help(kNameUsage);
  if (options.operands.size() != 1) {
    return UsageError("name", "give exactly one update name");
  }
  // An empty argument still counts as one operand, so the test above lets it through.
  if (options.operands[0].empty()) {
    return UsageError("name", "the update name is empty");
  }
  std::printf("%s\n", ArchiveLocalName(options.operands[0].c_str()).c_str());
  return 0;
}

}  // namespace tarvolen::publish
