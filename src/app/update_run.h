#ifndef TARVOLEN_APP_UPDATE_RUN_H_
#define TARVOLEN_APP_UPDATE_RUN_H_

namespace tarvolen {

struct Launcher;

// The worker's whole job: update the game folder and start the client.
// Never returns in the product: it ends in a process exit or a fatal stop
// (whose halt hook decides what happens next).
void UpdateRun(Launcher& launcher);

}  // namespace tarvolen

#endif  // TARVOLEN_APP_UPDATE_RUN_H_
