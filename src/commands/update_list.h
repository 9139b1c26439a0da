#ifndef TARVOLEN_COMMANDS_UPDATE_LIST_H_
#define TARVOLEN_COMMANDS_UPDATE_LIST_H_

#include <string>

#include "commands/run_state.h"

namespace tarvolen {

struct Reporter;

// Appends a copy of `name`. With 20 names already held the list is left as
// it is and FatalStop("Fatal: Too many lines in config file") halts the
// worker instead. Worker thread only.
void AddUpdate(Reporter& reporter, UpdateList& list, const std::string& name);

// Removes the first name equal to `name` (exact, case-sensitive): the last
// name moves into its slot. Returns false, changing nothing, without a match.
bool RemoveUpdate(UpdateList& list, const std::string& name);

// Empties the list, from the last name to the first.
void ClearUpdates(UpdateList& list);

}  // namespace tarvolen

#endif  // TARVOLEN_COMMANDS_UPDATE_LIST_H_
