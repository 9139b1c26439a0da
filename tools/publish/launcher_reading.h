#ifndef TARVOLEN_TOOLS_PUBLISH_LAUNCHER_READING_H_
#define TARVOLEN_TOOLS_PUBLISH_LAUNCHER_READING_H_

#include <string>
#include <vector>

#include "commands/platform_keywords.h"

namespace tarvolen::publish {

// What the launcher of one platform makes of a command file, read with the
// launcher's own directive code (both passes, its keyword rules).
struct LauncherReading {
  // The update names in the order the launcher would download them.
  std::vector<std::string> updates;
  bool has_run = false;
  std::string run_command;
  // The servers the launcher took, in order.
  struct Server {
    std::string host;
    int port = 0;
    std::string path;
  };
  std::vector<Server> servers;
  std::string fallback_server;
  // The texts of the message boxes it would show, in order.
  std::vector<std::string> notices;
  // Set when a fatal directive ends the launcher: its text.
  bool fatal = false;
  std::string fatal_text;
  // Set when the launcher stops on its own (too many update names): the
  // fatal stop's text.
  std::string stop_text;
  // What the launcher reports while reading (servers it refuses), in order.
  std::vector<std::string> problems;
  // The game-folder files its delete lines would remove, as written.
  std::vector<std::string> deletes;
};

// Reads the command file at `path` as a launcher built with `names` would,
// without touching the game folder, showing anything or looking up host
// names: a host that is not a dotted IPv4 address counts as found unless no
// resolver takes it (empty, or a byte outside A-Z a-z 0-9 - . _). Returns
// false when the file cannot be opened.
bool ReadAsLauncher(const std::string& path, const PlatformNames& names,
                    LauncherReading* reading);

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_LAUNCHER_READING_H_
