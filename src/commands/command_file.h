#ifndef TARVOLEN_COMMANDS_COMMAND_FILE_H_
#define TARVOLEN_COMMANDS_COMMAND_FILE_H_

#include <string>
#include <vector>

#include "commands/platform_keywords.h"
#include "util/own_files.h"

namespace tarvolen {

class File;
class Files;
class Sockets;
struct Reporter;
struct RunState;
struct ServerList;

// What command-file directives read and change. Not owned.
struct CommandFileContext {
  Files& files;
  Sockets& sockets;
  Reporter& reporter;
  ServerList& servers;
  RunState& run;
  PlatformNames names;
  // What a delete directive may not name (OwnFileUse::kDelete).
  OwnFiles own_files;
};

// Reads the command file at `path` and applies its directives to the
// context's lists and texts as it goes, adding to what earlier files left.
// Returns false, logging nothing, when the file cannot be opened; true once it
// was read to the end. Logs the keywords it searches for first.
//
// Lines are read in pieces of at most 1023 characters, each one a line of its
// own; a line's text ends at its first CR, LF or NUL byte. A fatal directive
// ends the process (FatalNotice); a 21st update name halts the worker
// (FatalStop). Either way the rest of the file is not read and the file is
// closed if the halt or exit hook returns by unwinding. A delete directive
// whose argument has a PathFault or names one of the own files is ignored,
// silently as a failed delete. Worker thread only.
bool ProcessCommandFile(CommandFileContext& context, const char* path);

// One piece of a command file as ProcessCommandFile reads it: a comment
// line, or the first two whitespace-delimited words of its text.
struct CommandFileLine {
  bool comment = false;
  std::string keyword;  // empty: the line does nothing
  std::string argument;
  // The text after the argument from its next word on, which no directive
  // reads.
  std::string ignored;
};

// Reads the next piece of `file` (at most 1023 characters, its text ending
// at the first CR, LF or NUL byte) into `line`; false at the end of the file.
bool ReadCommandFileLine(File& file, CommandFileLine* line);

// Every keyword a launcher with `names` acts on in either pass, lower-cased
// (the launcher compares them ignoring letter case), each once.
std::vector<std::string> CommandFileKeywords(const PlatformNames& names);

}  // namespace tarvolen

#endif  // TARVOLEN_COMMANDS_COMMAND_FILE_H_
