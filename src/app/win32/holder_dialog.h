#ifndef TARVOLEN_APP_WIN32_HOLDER_DIALOG_H_
#define TARVOLEN_APP_WIN32_HOLDER_DIALOG_H_

#include <windows.h>

#include <string>

#include "platform/folder_lock.h"

namespace tarvolen {

// One launcher per game folder: the launcher that holds a folder publishes
// its dialog under the folder's key (platform/folder_lock.h) in a named
// shared memory of the session, and a later launcher in the same folder
// shows that dialog instead of running. Nothing is written to any folder.

// Publishes `dialog`, a window of this process, as the dialog of the
// launcher holding the folder `folder_key`, for the life of the process.
// Call once the folder is held and the dialog exists. Returns false when it
// could not be published (later launchers then wait for the folder).
bool PublishHolderDialog(const std::string& folder_key, HWND dialog);

// Holds the working folder through `hold` unless another launcher holds it;
// then shows that launcher's dialog (restored when minimised, shown and
// brought to the foreground) and returns false: this launcher ends without
// touching the folder. When the holder publishes no dialog within a few
// seconds, waits for the folder as HoldWorkingFolder does, and returns true
// once it is held (or cannot be). UI thread, before the main log is opened.
bool HoldFolderUnlessHolderShown(FolderHold& hold,
                                 const std::string& folder_key);

}  // namespace tarvolen

#endif  // TARVOLEN_APP_WIN32_HOLDER_DIALOG_H_
