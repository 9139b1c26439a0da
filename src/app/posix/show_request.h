#ifndef TARVOLEN_APP_POSIX_SHOW_REQUEST_H_
#define TARVOLEN_APP_POSIX_SHOW_REQUEST_H_

#include <string>

namespace tarvolen {

// One launcher per game folder: a later launcher in a folder asks the one
// that holds it to show its window, over a local socket in the abstract
// namespace named after the folder's key (platform/folder_lock.h). Nothing
// is written to any folder; launchers of other folders never meet; the
// socket is seen in one network namespace.

// Listens for the requests of the folder `folder_key`. Returns a
// non-blocking, close-on-exec socket, or -1 when the key is empty, another
// process listens already, or sockets fail.
int ListenForShowRequests(const std::string& folder_key);

// Takes one request waiting on `listener` and answers that the window is
// shown (call it once the window is). Never blocks; does nothing when no
// request waits.
void AnswerShowRequest(int listener);

// Asks the launcher listening for `folder_key` to show its window: waits
// up to `timeout_ms` for it to listen, then as long for its answer. Returns
// true when it has shown its window, false when nobody listens for the
// folder or no answer came in time.
bool AskHolderToShow(const std::string& folder_key, int timeout_ms);

}  // namespace tarvolen

#endif  // TARVOLEN_APP_POSIX_SHOW_REQUEST_H_
