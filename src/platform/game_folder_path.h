#ifndef TARVOLEN_PLATFORM_GAME_FOLDER_PATH_H_
#define TARVOLEN_PLATFORM_GAME_FOLDER_PATH_H_

#include <string>
#include <string_view>
#include <vector>

namespace tarvolen {

// A path inside the game folder taken apart for a walk from the game folder
// down: the folders on the way, outermost first, and the last name.
struct GameFolderPath {
  std::vector<std::string> folders;
  std::string name;
};

// Splits `path` at "/" and "\", leaving out empty and "." components.
// False for a path that is empty, absolute (a leading separator, or a drive
// letter and ":"), has a ".." component, or ends in a separator or "." (a
// folder). For the platform layers only.
bool SplitGameFolderPath(std::string_view path, GameFolderPath* parts);

}  // namespace tarvolen

#endif  // TARVOLEN_PLATFORM_GAME_FOLDER_PATH_H_
