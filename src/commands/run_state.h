#ifndef TARVOLEN_COMMANDS_RUN_STATE_H_
#define TARVOLEN_COMMANDS_RUN_STATE_H_

#include <string>

namespace tarvolen {

// Update names from the command files, in the order added, except that a
// removal moves the last name into the freed slot.
struct UpdateList {
  static constexpr int kCapacity = 20;
  std::string names[kCapacity];
  int count = 0;
};

// What the command files set for the rest of the run.
struct RunState {
  UpdateList updates;
  // The client command of the run directive, which sets it cut to 255
  // characters; the launch composes the client command line onto it, so it is
  // held whole, however long.
  std::string run_command;
  // host[:port][/path] of the server-fallback directive; empty at start.
  std::string fallback_server_spec;
};

}  // namespace tarvolen

#endif  // TARVOLEN_COMMANDS_RUN_STATE_H_
